// A scratch folder that is the working directory while a test runs, and helpers to
// run `kestrin build` and the programs it makes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "main/build_command.h"
#include "platform/child_process.h"

namespace kestrin::testing_native {

using kestrin::testing::read_file;
using kestrin::testing::write_file;

struct CommandRun {
    int code = 0;
    std::string out;
    std::string err;
};

class ScratchFolder : public ::testing::Test {
protected:
    const std::filesystem::path& dir() const { return scratch_.path(); }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }
    // The entries of the scratch folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename().string());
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

private:
    kestrin::testing::TempDir scratch_;
    kestrin::testing::CurrentDir inside_{scratch_.path()};  // left again before the folder goes
};

}  // namespace kestrin::testing_native
