/*
 * Tests init_project, which writes a five-line kestrin.json into a project folder and names the
 * project after that folder. The name is escaped for JSON, and a default name is used when the
 * path gives no usable folder name. Init refuses when anything at all already sits at
 * kestrin.json, and it reports a failed write without printing. TempDir, CapturedOutput and
 * CurrentDir give each test its own folder, its captured output and its working directory. The
 * last test checks that project_dir falls back to '.' once the working directory is gone.
 */
#include <string>

#include <gtest/gtest.h>

#include "package/init.h"
#include "package/manifest.h"
#include "common/temp_dir.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// Builds the exact text init_project is expected to write, with name_line placed between the
// quotes as given, so callers pass it already escaped; the version and the empty dependency map
// are fixed.
std::string manifest_for(const std::string& name_line) {
    return "{\n  \"name\": \"" + name_line + "\",\n  \"version\": \"0.1.0\",\n  \"dependencies\": {}\n}\n";
}

TEST(Init, WritesTheFiveLineManifestNamedAfterTheFolder) {
    TempDir tmp;
    fs::create_directory(tmp / "proje");
    CapturedOutput output;
    auto result = init_project(tmp / "proje");
    ASSERT_TRUE(result) << result.error();
    std::string text = read_file(tmp / "proje" / "kestrin.json");
    EXPECT_EQ(text, manifest_for("proje"));
    // The fixed parts take 61 bytes, so with the five bytes of "proje" the file is 66 bytes long.
    EXPECT_EQ(text.size(), 66u);
    EXPECT_EQ(output.out(), "Oluşturuldu: " + (tmp / "proje" / "kestrin.json").string() + "\n");
    EXPECT_EQ(output.err(), "");
}

TEST(Init, RefusesWhenTheNameIsTaken) {
    struct Setup {
        const char* what;
        void (*make)(const fs::path& manifest);
    };
    // Each setup puts a different kind of entry at kestrin.json: a regular file, a folder, or a
    // link whose target does not exist.
    const Setup setups[] = {
        {"an earlier manifest", [](const fs::path& p) { write_file(p, "{ \"name\": \"old\" }"); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }},
    };
    for (const auto& setup : setups) {
        TempDir tmp;
        fs::path manifest = tmp / "kestrin.json";
        setup.make(manifest);
        // symlink_status describes a link itself, so a dangling link is seen as a link here rather
        // than as nothing, and the check below shows init neither replaced it nor followed it.
        auto before = fs::symlink_status(manifest).type();
        std::string before_text = fs::is_regular_file(manifest) ? read_file(manifest) : "";
        CapturedOutput output;
        auto result = init_project(tmp.path());
        ASSERT_FALSE(result) << setup.what;
        EXPECT_EQ(result.error(), "kestrin.json zaten var") << setup.what;
        EXPECT_EQ(fs::symlink_status(manifest).type(), before) << setup.what;
        if (!before_text.empty()) {
            EXPECT_EQ(read_file(manifest), before_text);
        }
        // The dangling link's target must still be absent, which shows init created no file
        // through the link.
        EXPECT_FALSE(fs::exists(tmp / "nowhere")) << setup.what;
        EXPECT_EQ(output.out() + output.err(), "") << setup.what;
    }
}

TEST(Init, EscapesAFolderNameThatJsonCannotHoldAsItIs) {
    TempDir tmp;
    // The literal is split after \x01 because a hex escape would otherwise take the following d as
    // another hex digit.
    const std::string name = "a\"b\\c\x01" "d\te";
    fs::create_directory(tmp / name);
    CapturedOutput output;
    ASSERT_TRUE(init_project(tmp / name));
    std::string text = read_file(tmp / name / "kestrin.json");
    EXPECT_EQ(text, manifest_for("a\\\"b\\\\c\\u0001d\\te"));
    auto manifest = Manifest::deserialize(text);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->name, name);
}

TEST(Init, FallsBackToADefaultNameWithoutAnOrdinaryFolderName) {
    struct Case {
        const char* dir;
        const char* name;
    };
    // '.' and 'sub/..' give the default name, and so does a folder whose name is not valid UTF-8,
    // while a trailing slash or '/.' still yields 'proje'. '.' gets the default although the
    // current folder has a name of its own, so the name comes from the path as written.
    const Case cases[] = {{".", "uygulamam"},   {"sub/..", "uygulamam"}, {"\xff", "uygulamam"},
                          {"proje/", "proje"},  {"proje/.", "proje"}};
    for (const auto& c : cases) {
        TempDir tmp;
        for (const char* folder : {"sub", "\xff", "proje"}) fs::create_directory(tmp / folder);
        // Relative cases resolve inside tmp because CurrentDir moves the working directory there
        // for this pass of the loop.
        CurrentDir cwd(tmp.path());
        CapturedOutput output;
        auto result = init_project(c.dir);
        ASSERT_TRUE(result) << c.dir << ": " << result.error();
        EXPECT_EQ(read_file(fs::path(c.dir) / "kestrin.json"), manifest_for(c.name)) << c.dir;
    }
}

TEST(Init, ReportsAFailedWrite) {
    TempDir tmp;
    CapturedOutput output;
    // tmp/missing was never created, so writing its manifest fails with ENOENT and the error
    // carries the system's text for it.
    auto result = init_project(tmp / "missing");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "yazılamadı: No such file or directory");
    EXPECT_EQ(output.out() + output.err(), "");
}

TEST(ProjectDir, IsTheCurrentDirectoryOrDot) {
    TempDir tmp;
    fs::create_directory(tmp / "gone");
    CurrentDir cwd(tmp / "gone");
    EXPECT_EQ(project_dir(), fs::current_path());
    // With the working directory deleted, project_dir must return '.' instead of a path.
    fs::remove(tmp / "gone");
    EXPECT_EQ(project_dir(), fs::path("."));
}

}  // namespace
}  // namespace kestrin
