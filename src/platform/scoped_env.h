// An environment variable of this process, and so of the children it starts, changed
// for one scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrin {

// Sets the variable while the object lives; the earlier value, or its absence, comes
// back after. The process's environment is shared by its threads: use it where no
// other thread reads or changes the environment meanwhile.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* earlier = std::getenv(name)) earlier_ = earlier;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (earlier_) setenv(name_, earlier_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> earlier_;
};

}  // namespace kestrin
