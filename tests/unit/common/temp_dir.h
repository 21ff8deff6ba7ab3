// Fixtures shared by the unit tests: a temporary folder per test, the current folder
// and an environment variable changed for one scope, captured standard streams, and
// small file helpers.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/scoped_env.h"

namespace kestrin::testing {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrin-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rest) const { return path_ / rest; }

private:
    fs::path path_;
};

// Collects what is written to standard output and standard error (the descriptors,
// so child processes and the console writers are caught too) from its construction
// until the first call of `out` or `err`, or its end.
class CapturedOutput {
public:
    CapturedOutput() {
        start(out_, STDOUT_FILENO);
        start(err_, STDERR_FILENO);
    }
    ~CapturedOutput() { stop(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    std::string out() {
        stop();
        return out_.text;
    }
    std::string err() {
        stop();
        return err_.text;
    }

private:
    struct Stream {
        int fd = -1;     // the descriptor being captured
        int saved = -1;  // its original, while capturing
        int file = -1;   // where the captured bytes go
        std::string text;
    };

    static void start(Stream& s, int fd) {
        std::cout.flush();
        std::fflush(nullptr);
        s.fd = fd;
        s.file = memfd_create("captured", MFD_CLOEXEC);
        s.saved = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (s.file < 0 || s.saved < 0 || dup2(s.file, fd) < 0) throw std::runtime_error("capture failed");
    }
    static void finish(Stream& s) {
        if (s.saved < 0) return;
        std::fflush(nullptr);
        dup2(s.saved, s.fd);
        close(s.saved);
        s.saved = -1;
        char buf[4096];
        for (off_t at = 0;;) {
            ssize_t n = pread(s.file, buf, sizeof buf, at);
            if (n <= 0) break;
            s.text.append(buf, static_cast<size_t>(n));
            at += n;
        }
        close(s.file);
    }
    void stop() {
        finish(out_);
        finish(err_);
    }

    Stream out_, err_;
};

// Changes the current directory and restores it at the end of the scope.
class CurrentDir {
public:
    explicit CurrentDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDir() { fs::current_path(old_); }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    fs::path old_;
};

// An environment variable changed for one scope.
using kestrin::ScopedEnv;

// Writes `text` to `path`, making the folders on the way.
inline void write_file(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrin::testing
