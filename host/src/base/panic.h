// Failure of a start-up step that must succeed: it unwinds, so everything
// built so far is released in reverse order, and ends the process with status
// 101 where the failed work is run.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace orvane::base {

struct PanicLocation {
  std::string_view file;
  std::uint32_t line;
  std::uint32_t column;
};

inline constexpr int panic_exit_status = 101;

// Not a std::exception: nothing on the way may take it for an ordinary error.
class Panic {
 public:
  Panic(std::string message, PanicLocation location) : message_(std::move(message)), location_(location) {}
  const std::string& message() const { return message_; }
  PanicLocation location() const { return location_; }

 private:
  std::string message_;
  PanicLocation location_;
};

[[noreturn]] void panic(std::string message, PanicLocation location);

// The value, or a panic with "called `Result::unwrap()` on an `Err` value: "
// and the error's description.
template <class T>
T unwrap(Result<T> result, PanicLocation location) {
  if (!result) panic("called `Result::unwrap()` on an `Err` value: " + result.error().description, location);
  return std::move(result).value();
}

// "<what> panicked at <file>:<line>:<column>: <message>"
std::string panic_report(std::string_view what, const Panic& panic);

// The text as a line of its own on standard error, at once.
void write_error_line(std::string_view text);

// Ends the process with `status`, standard error flushed.
[[noreturn]] void exit_process(int status);

// A fatal failure of `thread` outside a panic: "thread '<thread>' panicked:
// <message>" on standard error, and status 101.
[[noreturn]] void fatal(std::string_view thread, std::string_view message);

// While it lives, a failed allocation ends the process at once, as a failed
// start-up step does: "thread '<thread>' panicked: memory allocation failed",
// then `then` as a line of its own, on standard error, and status 101. Nothing
// is thrown, unwound or handed back, and nothing is allocated on the way. Both
// texts must outlive the guard. The new-handler is process-wide, so the one
// before is put back when it ends; after the work it guards, a failed
// allocation is an ordinary error again.
class EndOnAllocationFailure {
 public:
  EndOnAllocationFailure(std::string_view thread, std::string_view then);
  ~EndOnAllocationFailure();
  EndOnAllocationFailure(const EndOnAllocationFailure&) = delete;
  EndOnAllocationFailure& operator=(const EndOnAllocationFailure&) = delete;

 private:
  std::new_handler previous_;
};

}  // namespace orvane::base
