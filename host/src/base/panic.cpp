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

void write_error_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void exit_process(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

void fatal(std::string_view thread, std::string_view message) {
  std::string report = "thread '";
  report.append(thread);
  report += "' panicked: ";
  report.append(message);
  write_error_line(report);
  exit_process(panic_exit_status);
}

AbortOnAllocationFailure::AbortOnAllocationFailure() : previous_(std::set_new_handler(allocation_failed)) {}

AbortOnAllocationFailure::~AbortOnAllocationFailure() { std::set_new_handler(previous_); }

}  // namespace orvane::base
