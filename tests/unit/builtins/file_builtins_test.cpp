/*
 * Tests the file builtins: read_file, write_file, append_file, file_exists, delete_file, list_dir
 * and make_dir. Each test works inside a fresh TempDir, prepares files through the test helpers or
 * std::filesystem, then calls a builtin and compares the described result. A string result is
 * quoted and a failure is "true", "false" or "null", depending on the builtin. Wrong argument
 * kinds give no value at all. The last test reaches the same builtins through the "file" stdlib
 * module under short names.
 */
#include <algorithm>

#include "common/temp_dir.h"
#include "common/values.h"
#include "stdlib/stdlib.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

namespace fs = std::filesystem;

// A path as a script passes it.
Value P(const fs::path& path) { return S(path.string()); }

TEST(FileBuiltins, WriteStoresTheDisplayTextAndReadGivesItBack) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    struct Case { Value content; const char* text; };
    // write_file stores the display text, not a quoted form. A float keeps its ".0", null becomes
    // "null", and a string inside a list appears unquoted. Line endings are kept byte for byte.
    const Case cases[] = {
        {Value::floating(3.0), "3.0"},
        {Value::null(), "null"},
        {I(5), "5"},
        {Value::list({I(1), S("a")}), "[1, a]"},
        {S("é\nline\r\n"), "é\nline\r\n"},
        {S(""), ""},
    };
    // Every case writes to the same path, and each round reads it back twice: raw from disk, and
    // through the builtin, which returns it quoted.
    for (const Case& c : cases) {
        EXPECT_EQ(describe(call("write_file", {S(path), c.content})), "true");
        EXPECT_EQ(read_file(path), c.text);
        EXPECT_EQ(describe(call("read_file", {S(path)})), "\"" + std::string(c.text) + "\"");
    }
}

TEST(FileBuiltins, ReadRefusesWhatIsNotUtf8Text) {
    TempDir dir;
    // The length 10 is given explicitly so that the embedded NUL and the following byte are part
    // of the content.
    write_file(dir / "binary", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    write_file(dir / "bom", "\xEF\xBB\xBFhi");
    EXPECT_EQ(describe(call("read_file", {P(dir / "binary")})), "null");
    EXPECT_EQ(describe(call("read_file", {P(dir / "missing")})), "null");
    // A directory gives null, just as a missing file does.
    EXPECT_EQ(describe(call("read_file", {P(dir.path())})), "null");
    EXPECT_EQ(describe(call("read_file", {P(dir / "bom")})), "\"\xEF\xBB\xBFhi\"");  // the mark stays
}

TEST(FileBuiltins, WriteTruncatesAndFailsWithoutAFolder) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    call("write_file", {S(path), S("a long first text")});
    // The file reads back as exactly "short", so the second write left no tail of the longer first
    // text.
    call("write_file", {S(path), S("short")});
    EXPECT_EQ(read_file(path), "short");
    // write_file creates no parent folders, and a directory cannot be a write target.
    EXPECT_EQ(describe(call("write_file", {P(dir / "no/such/folder.txt"), S("x")})), "false");
    EXPECT_EQ(describe(call("write_file", {P(dir.path()), S("x")})), "false");
}

TEST(FileBuiltins, AppendCreatesThenAdds) {
    TempDir dir;
    const std::string path = dir / "new.txt";
    // The first append creates the missing file. Later appends add the display text, so the list
    // adds "[2]".
    EXPECT_EQ(describe(call("append_file", {S(path), S("x")})), "true");
    EXPECT_EQ(describe(call("append_file", {S(path), S("x")})), "true");
    EXPECT_EQ(describe(call("append_file", {S(path), Value::list({I(2)})})), "true");
    EXPECT_EQ(read_file(path), "xx[2]");
    EXPECT_EQ(describe(call("append_file", {P(dir / "no/such.txt"), S("x")})), "false");
    EXPECT_EQ(describe(call("append_file", {P(dir.path()), S("x")})), "false");
}

TEST(FileBuiltins, ExistsFollowsLinksAndDeleteTakesOnlyFiles) {
    TempDir dir;
    write_file(dir / "f", "data");
    fs::create_directory(dir / "sub");
    // to_f points at an existing file, and dangling points at nothing.
    fs::create_symlink(dir / "f", dir / "to_f");
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case { const char* builtin; std::string path; const char* result; };
    // file_exists follows links, so dangling counts as missing. delete_file refuses "." and
    // directories and returns true only for the regular file. The final row confirms that the file
    // is gone.
    const Case cases[] = {
        {"file_exists", ".", "true"},
        {"file_exists", dir / "sub", "true"},
        {"file_exists", dir / "to_f", "true"},
        {"file_exists", dir / "dangling", "false"},
        {"file_exists", dir / "missing", "false"},
        {"delete_file", ".", "false"},
        {"delete_file", dir / "sub", "false"},
        {"delete_file", dir / "missing", "false"},
        {"delete_file", dir / "f", "true"},
        {"file_exists", dir / "f", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(call(c.builtin, {S(c.path)})), c.result) << c.builtin << " " << c.path;
    // The refused delete left the directory in place.
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

TEST(FileBuiltins, ListDirGivesBareNames) {
    TempDir dir;
    write_file(dir / "b.txt", "");
    write_file(dir / "a", "");
    // The 0xFF byte makes this name invalid UTF-8. The expected list shows it coming back with the
    // replacement character in its place.
    write_file(dir / "bad\xff", "");
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "empty");
    std::optional<Value> listed = call("list_dir", {P(dir.path())});
    ASSERT_TRUE(listed && listed->is_list());
    std::vector<std::string> names;
    for (const Value& v : listed->list_items()) names.emplace_back(v.as_string());
    // Sorting first keeps the check independent of the order in which list_dir returns entries.
    std::sort(names.begin(), names.end());
    // Entries are bare names with no folder prefix, and the expected list has no "." or "..".
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b.txt", "bad\xEF\xBF\xBD", "empty", "sub"}));
    EXPECT_EQ(describe(call("list_dir", {P(dir / "empty")})), "[]");
    EXPECT_EQ(describe(call("list_dir", {P(dir / "missing")})), "null");
    // A regular file is not a folder, so listing it gives null.
    EXPECT_EQ(describe(call("list_dir", {P(dir / "a")})), "null");
}

TEST(FileBuiltins, MakeDirCreatesParents) {
    TempDir dir;
    write_file(dir / "file", "");
    // All three missing levels are created in one call.
    EXPECT_EQ(describe(call("make_dir", {P(dir / "a/b/c")})), "true");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // A folder that already exists still counts as success.
    EXPECT_EQ(describe(call("make_dir", {P(dir / "a/b/c")})), "true");
    // A file standing where the folder would go makes the call fail, and so does any path below
    // that file.
    EXPECT_EQ(describe(call("make_dir", {P(dir / "file")})), "false");
    EXPECT_EQ(describe(call("make_dir", {P(dir / "file/below")})), "false");
}

// A NUL byte would end the path early at the system call, so "a\0b" would act on "a".
TEST(FileBuiltins, PathsWithNulBytesAreRefused) {
    TempDir dir;
    write_file(dir / "a", "secret");
    // The length 3 keeps the NUL inside the name, so the full path is the folder, then "a", NUL
    // and "b".
    const std::string cut = dir / std::string("a\0b", 3);
    EXPECT_EQ(describe(call("read_file", {S(cut)})), "null");
    EXPECT_EQ(describe(call("write_file", {S(cut), S("x")})), "false");
    EXPECT_EQ(describe(call("append_file", {S(cut), S("x")})), "false");
    EXPECT_EQ(describe(call("file_exists", {S(cut)})), "false");
    EXPECT_EQ(describe(call("delete_file", {S(cut)})), "false");
    // A single trailing NUL after an existing folder's path is enough for list_dir to refuse it.
    EXPECT_EQ(describe(call("list_dir", {S(dir.path().string() + std::string("\0", 1))})), "null");
    // None of the calls on the cut path touched "a".
    EXPECT_EQ(read_file(dir / "a"), "secret");
}

TEST(FileBuiltins, WrongArgumentsAreNotHandled) {
    struct Case { const char* builtin; std::vector<Value> args; };
    const Case cases[] = {
        {"read_file", {}},          {"read_file", {I(1)}},
        {"write_file", {S("a")}}, {"write_file", {I(1), S("x")}},
        {"append_file", {S("a")}}, {"file_exists", {}},
        {"delete_file", {Value::null()}}, {"list_dir", {I(5)}},
        {"make_dir", {Value::list()}},
    };
    // call_builtin gives an empty optional when it does not take the arguments, so EXPECT_FALSE
    // checks for "not handled".
    for (const Case& c : cases) EXPECT_FALSE(call_builtin(c.builtin, c.args)) << c.builtin;
}

TEST(FileModule, RunsTheFileBuiltinsUnderShortNames) {
    TempDir dir;
    const std::string path = dir / "m.txt";
    auto module = [](std::string_view fn, std::vector<Value> args) { return describe(call_stdlib("file", fn, args)); };
    EXPECT_EQ(module("write", {S(path), I(1)}), "true");
    // The first write stored the display text "1", so appending "-2" gives "1-2".
    EXPECT_EQ(module("append", {S(path), S("-2")}), "true");
    EXPECT_EQ(module("read", {S(path)}), "\"1-2\"");
    EXPECT_EQ(module("exists", {S(path)}), "true");
    EXPECT_EQ(module("delete", {S(path)}), "true");
    EXPECT_EQ(module("read", {S(path)}), "null");
    EXPECT_EQ(module("write", {P(dir / "missing/x"), I(1)}), "false");
    EXPECT_EQ(module("write", {S(path)}), "unhandled");
    EXPECT_EQ(module("read", {I(1)}), "unhandled");
    // The module knows only its short names: both an unknown name and the full builtin name are
    // unhandled.
    EXPECT_EQ(module("copy", {S(path)}), "unhandled");
    EXPECT_EQ(module("read_file", {S(path)}), "unhandled");
}

}  // namespace
}  // namespace kestrin
