// Failure of a start-up step that must succeed: it unwinds, so everything
// built so far is released in reverse order, and ends the process with status
// 101 where the failed work is run.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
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

// Writes the report, then `then` when given, each as a line of its own to
// standard error, and ends the process with status 101.
[[noreturn]] void exit_after_panic(const std::string& report, std::string_view then = {});

// Runs `body`; if it panics, the report of `what` goes to standard error,
// followed by `then` when given, and the process ends with status 101. The
// report is taken out of the handler first, so the panic is fully unwound
// and released before the exit.
template <class F>
std::invoke_result_t<F&> run_or_exit(std::string_view what, F&& body, std::string_view then = {}) {
  std::string report;
  try {
    return body();
  } catch (const Panic& p) {
    report = panic_report(what, p);
  }
  exit_after_panic(report, then);
}

// While it lives, a failed allocation ends the process at once (abort)
// instead of throwing: nothing is unwound or handed back. The new-handler is
// process-wide, so the one before is put back when it ends; after the work it
// guards, a failed allocation is an ordinary error again.
class AbortOnAllocationFailure {
 public:
  AbortOnAllocationFailure();
  ~AbortOnAllocationFailure();
  AbortOnAllocationFailure(const AbortOnAllocationFailure&) = delete;
  AbortOnAllocationFailure& operator=(const AbortOnAllocationFailure&) = delete;

 private:
  std::new_handler previous_;
};

}  // namespace orvane::base
