// A scratch folder that is the working directory while a test runs, and helpers to
// run `kestrin build` and the programs it makes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/build_command.h"
#include "platform/child_process.h"

namespace kestrin::testing_native {

struct CommandRun {
    int code = 0;
    std::string out;
    std::string err;
};

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-native-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }
    // The entries of the scratch folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static CommandRun build(const std::vector<std::string>& args) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        CommandRun run;
        run.code = run_build_command(args);
        run.out = ::testing::internal::GetCapturedStdout();
        run.err = ::testing::internal::GetCapturedStderr();
        return run;
    }

    static CommandRun run_program_at(const std::string& path) {
        auto run = run_program({path});
        if (!run) return {-1, "", run.error()};
        return {run->exit_code, run->out, run->err};
    }

    std::filesystem::path dir_;

private:
    std::filesystem::path old_cwd_;
};

}  // namespace kestrin::testing_native
