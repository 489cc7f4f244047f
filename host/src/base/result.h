// A value or the reason it could not be made: the one error idiom of the
// host. Errors are returned, never thrown; only a step of start-up that must
// succeed turns one into a panic (base/panic.h).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvane::base {

struct Error {
  std::string description;  // for a person to read
  bool operator==(const Error&) const = default;
};

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success without a value: Result<>{} or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace orvane::base

namespace orvane {
using base::Error;
using base::Result;
}  // namespace orvane
