// Errors are values: an operation that can fail returns a Result holding either its value
// or a human-readable message.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessel_platform {

// Lets a fallible call return its failure instead of throwing it. Both an Error and a plain value
// convert implicitly to a Result, so a function can end with either kind of return; the caller
// tests ok() before reading value() or error().
struct Error {
    std::string message;
};

inline Error error(std::string message) {
    return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // On a failed Result std::get throws std::bad_variant_access, as error() does on a successful
    // one.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const std::string& error() const { return std::get<1>(v_).message; }

  private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error e) : ok_(false), message_(std::move(e.message)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Empty after success; unlike in the general template, reading it then does not throw.
    const std::string& error() const { return message_; }

  private:
    bool ok_ = true;
    std::string message_;
};

}  // namespace tessel_platform
