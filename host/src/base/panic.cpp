#include "base/panic.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace orvane::base {
namespace {

void allocation_failed() {
  // No allocation here: write(2) and abort.
  static constexpr char message[] = "memory allocation failed\n";
  ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  std::abort();
}

}  // namespace

void panic(std::string message, PanicLocation location) { throw Panic(std::move(message), location); }

std::string panic_report(std::string_view what, const Panic& p) {
  PanicLocation at = p.location();
  std::string report(what);
  report += " panicked at ";
  report.append(at.file);
  report += ':' + std::to_string(at.line) + ':' + std::to_string(at.column) + ": " + p.message();
  return report;
}

void exit_after_panic(const std::string& report, std::string_view then) {
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fputc('\n', stderr);
  if (!then.empty()) {
    std::fwrite(then.data(), 1, then.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  std::exit(panic_exit_status);
}

AbortOnAllocationFailure::AbortOnAllocationFailure() : previous_(std::set_new_handler(allocation_failed)) {}

AbortOnAllocationFailure::~AbortOnAllocationFailure() { std::set_new_handler(previous_); }

}  // namespace orvane::base
