// Result<T>: a value or a one-line error message.
//
// Every failure this program reports is a single English line, so errors are
// values of type std::string. With g++ 12 in C++23 mode this is std::expected;
// clang 14 (used for the fuzzers) cannot compile libstdc++'s <expected>, so a
// small stand-in with the same surface is used there.
#pragma once

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L
#include <expected>
#define VANTREL_HAVE_STD_EXPECTED 1
#else
#include <optional>
#include <variant>
#endif

namespace vantrel {

#ifdef VANTREL_HAVE_STD_EXPECTED

template <class T>
using Result = std::expected<T, std::string>;
using Error = std::unexpected<std::string>;

#else

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  std::string& error() & { return message_; }
  const std::string& error() const& { return message_; }
  std::string&& error() && { return std::move(message_); }

 private:
  std::string message_;
};

template <class T>
class Result {
 public:
  using value_type = T;
  Result() : v_(std::in_place_index<0>) {}
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
           !std::is_same_v<std::decay_t<U>, Error>) Result(U&& v)
      : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  std::string& error() & { return std::get<1>(v_); }
  const std::string& error() const& { return std::get<1>(v_); }
  std::string&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, std::string> v_;
};

template <>
class Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Error e) : error_(std::move(e).error()) {}
  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  void operator*() const {}
  std::string& error() & { return *error_; }
  const std::string& error() const& { return *error_; }
  std::string&& error() && { return std::move(*error_); }

 private:
  std::optional<std::string> error_;
};

#endif

using Status = Result<void>;

// Shorthand for returning a failure: `return fail("no node with id 3");`
inline Error fail(std::string message) { return Error(std::move(message)); }

}  // namespace vantrel
