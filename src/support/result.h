// The result of a fallible operation: its value, or the user-facing error message.
// Errors are plain texts; there are no error codes.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrin {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e.message)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    T& operator*() & { return value(); }

    const std::string& error() const { return std::get<1>(v_); }
    Error take_error() { return Error{std::move(std::get<1>(v_))}; }

private:
    std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : failed_(true), message_(std::move(e.message)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return message_; }
    Error take_error() { return Error{std::move(message_)}; }

private:
    bool failed_ = false;
    std::string message_;
};

}  // namespace kestrin

// Evaluates `expr` (a Result<T>); on error returns the error from the enclosing
// function, otherwise moves the value into a new variable `var`.
#define KS_TRY(var, expr)                                           \
    auto var##_result_ = (expr);                                    \
    if (!var##_result_.ok()) return var##_result_.take_error();     \
    auto var = std::move(var##_result_).value()

// Evaluates `expr` (a Result<void>, or a Result<T> whose value is not needed) and
// returns its error, if any.
#define KS_CHECK(expr)                                                    \
    do {                                                                  \
        auto ks_check_result_ = (expr);                                   \
        if (!ks_check_result_.ok()) return ks_check_result_.take_error(); \
    } while (0)
