#include <algorithm>
#include <fstream>

#include "io_test_support.h"
#include "stdlib/stdlib.h"

namespace kestrin {
namespace {

using io_test::call;
using io_test::describe;
using io_test::num;
using io_test::str;
using io_test::TempDir;

namespace fs = std::filesystem;

void put_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileBuiltins, WriteStoresTheDisplayTextAndReadGivesItBack) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    struct Case { Value content; const char* text; };
    const Case cases[] = {
        {Value::floating(3.0), "3.0"},
        {Value::null(), "null"},
        {num(5), "5"},
        {Value::list({num(1), str("a")}), "[1, a]"},
        {str("é\nline\r\n"), "é\nline\r\n"},
        {str(""), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(call("write_file", {str(path), c.content})), "bool:true");
        EXPECT_EQ(bytes_of(path), c.text);
        EXPECT_EQ(describe(call("read_file", {str(path)})), std::string("string:") + c.text);
    }
}

TEST(FileBuiltins, ReadRefusesWhatIsNotUtf8Text) {
    TempDir dir;
    put_bytes(dir / "binary", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    put_bytes(dir / "bom", "\xEF\xBB\xBFhi");
    EXPECT_EQ(describe(call("read_file", {str(dir / "binary")})), "null:null");
    EXPECT_EQ(describe(call("read_file", {str(dir / "missing")})), "null:null");
    EXPECT_EQ(describe(call("read_file", {str(dir.path().string())})), "null:null");
    EXPECT_EQ(describe(call("read_file", {str(dir / "bom")})), "string:\xEF\xBB\xBFhi");  // the mark stays
}

TEST(FileBuiltins, WriteTruncatesAndFailsWithoutAFolder) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    call("write_file", {str(path), str("a long first text")});
    call("write_file", {str(path), str("short")});
    EXPECT_EQ(bytes_of(path), "short");
    EXPECT_EQ(describe(call("write_file", {str(dir / "no/such/folder.txt"), str("x")})), "bool:false");
    EXPECT_EQ(describe(call("write_file", {str(dir.path().string()), str("x")})), "bool:false");
}

TEST(FileBuiltins, AppendCreatesThenAdds) {
    TempDir dir;
    const std::string path = dir / "new.txt";
    EXPECT_EQ(describe(call("append_file", {str(path), str("x")})), "bool:true");
    EXPECT_EQ(describe(call("append_file", {str(path), str("x")})), "bool:true");
    EXPECT_EQ(describe(call("append_file", {str(path), Value::list({num(2)})})), "bool:true");
    EXPECT_EQ(bytes_of(path), "xx[2]");
    EXPECT_EQ(describe(call("append_file", {str(dir / "no/such.txt"), str("x")})), "bool:false");
    EXPECT_EQ(describe(call("append_file", {str(dir.path().string()), str("x")})), "bool:false");
}

TEST(FileBuiltins, ExistsFollowsLinksAndDeleteTakesOnlyFiles) {
    TempDir dir;
    put_bytes(dir / "f", "data");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "f", dir / "to_f");
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case { const char* builtin; std::string path; const char* result; };
    const Case cases[] = {
        {"file_exists", ".", "bool:true"},
        {"file_exists", dir / "sub", "bool:true"},
        {"file_exists", dir / "to_f", "bool:true"},
        {"file_exists", dir / "dangling", "bool:false"},
        {"file_exists", dir / "missing", "bool:false"},
        {"delete_file", ".", "bool:false"},
        {"delete_file", dir / "sub", "bool:false"},
        {"delete_file", dir / "missing", "bool:false"},
        {"delete_file", dir / "f", "bool:true"},
        {"file_exists", dir / "f", "bool:false"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(call(c.builtin, {str(c.path)})), c.result) << c.builtin << " " << c.path;
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

TEST(FileBuiltins, ListDirGivesBareNames) {
    TempDir dir;
    put_bytes(dir / "b.txt", "");
    put_bytes(dir / "a", "");
    put_bytes(dir / "bad\xff", "");
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "empty");
    std::optional<Value> listed = call("list_dir", {str(dir.path().string())});
    ASSERT_TRUE(listed && listed->is_list());
    std::vector<std::string> names;
    for (const Value& v : listed->list_items()) names.emplace_back(v.as_string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b.txt", "bad\xEF\xBF\xBD", "empty", "sub"}));
    EXPECT_EQ(describe(call("list_dir", {str(dir / "empty")})), "list:[]");
    EXPECT_EQ(describe(call("list_dir", {str(dir / "missing")})), "null:null");
    EXPECT_EQ(describe(call("list_dir", {str(dir / "a")})), "null:null");
}

TEST(FileBuiltins, MakeDirCreatesParents) {
    TempDir dir;
    put_bytes(dir / "file", "");
    EXPECT_EQ(describe(call("make_dir", {str(dir / "a/b/c")})), "bool:true");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_EQ(describe(call("make_dir", {str(dir / "a/b/c")})), "bool:true");
    EXPECT_EQ(describe(call("make_dir", {str(dir / "file")})), "bool:false");
    EXPECT_EQ(describe(call("make_dir", {str(dir / "file/below")})), "bool:false");
}

// A NUL byte would end the path early at the system call, so "a\0b" would act on "a".
TEST(FileBuiltins, PathsWithNulBytesAreRefused) {
    TempDir dir;
    put_bytes(dir / "a", "secret");
    const std::string cut = dir / std::string("a\0b", 3);
    EXPECT_EQ(describe(call("read_file", {str(cut)})), "null:null");
    EXPECT_EQ(describe(call("write_file", {str(cut), str("x")})), "bool:false");
    EXPECT_EQ(describe(call("append_file", {str(cut), str("x")})), "bool:false");
    EXPECT_EQ(describe(call("file_exists", {str(cut)})), "bool:false");
    EXPECT_EQ(describe(call("delete_file", {str(cut)})), "bool:false");
    EXPECT_EQ(describe(call("list_dir", {str(dir.path().string() + std::string("\0", 1))})), "null:null");
    EXPECT_EQ(bytes_of(dir / "a"), "secret");
}

TEST(FileBuiltins, WrongArgumentsAreNotHandled) {
    struct Case { const char* builtin; std::vector<Value> args; };
    const Case cases[] = {
        {"read_file", {}},          {"read_file", {num(1)}},
        {"write_file", {str("a")}}, {"write_file", {num(1), str("x")}},
        {"append_file", {str("a")}}, {"file_exists", {}},
        {"delete_file", {Value::null()}}, {"list_dir", {num(5)}},
        {"make_dir", {Value::list()}},
    };
    for (const Case& c : cases) EXPECT_FALSE(call_builtin(c.builtin, c.args)) << c.builtin;
}

TEST(FileModule, RunsTheFileBuiltinsUnderShortNames) {
    TempDir dir;
    const std::string path = dir / "m.txt";
    auto module = [](std::string_view fn, std::vector<Value> args) { return describe(call_stdlib("file", fn, args)); };
    EXPECT_EQ(module("write", {str(path), num(1)}), "bool:true");
    EXPECT_EQ(module("append", {str(path), str("-2")}), "bool:true");
    EXPECT_EQ(module("read", {str(path)}), "string:1-2");
    EXPECT_EQ(module("exists", {str(path)}), "bool:true");
    EXPECT_EQ(module("delete", {str(path)}), "bool:true");
    EXPECT_EQ(module("read", {str(path)}), "null:null");
    EXPECT_EQ(module("write", {str(dir / "missing/x"), num(1)}), "bool:false");
    EXPECT_EQ(module("write", {str(path)}), "not handled");
    EXPECT_EQ(module("read", {num(1)}), "not handled");
    EXPECT_EQ(module("copy", {str(path)}), "not handled");
    EXPECT_EQ(module("read_file", {str(path)}), "not handled");
}

}  // namespace
}  // namespace kestrin
