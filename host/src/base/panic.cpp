/*
 * Turns a failed start-up step into a thrown `Panic` carrying its message and source location,
 * formats such a panic as a one-line report, and ends the process with status 101 after writing a
 * line to standard error. While an `EndOnAllocationFailure` lives, its new-handler reports a
 * failed allocation from two views stored beforehand, with one `writev` and `_exit`.
 */
#include "base/panic.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>

namespace orvane::base {
namespace {

// Set by the guard before it installs the handler.
std::string_view failing_thread;
// Views only, so the texts given to the guard must outlive it; the handler reads them at the
// moment an allocation fails.
std::string_view failure_line;

void allocation_failed() {
  // No allocation here: one write(2) and _exit.
  const std::string_view parts[] = {"thread '", failing_thread, "' panicked: memory allocation failed\n",
                                    failure_line, "\n"};
  // The pieces are gathered on the stack because the heap is what just failed.
  iovec pieces[std::size(parts)];
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    pieces[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  }
  // One call writes all five pieces; its result is dropped since the process ends next either way.
  ssize_t ignored = ::writev(STDERR_FILENO, pieces, static_cast<int>(std::size(pieces)));
  (void)ignored;
  ::_exit(panic_exit_status);
}

}  // namespace

void panic(std::string message, PanicLocation location) { throw Panic(std::move(message), location); }

std::string panic_report(std::string_view what, const Panic& p) {
  PanicLocation at = p.location();
  std::string report(what);
  report += " panicked at ";
  report.append(at.file);
  // Gives for example "<what> panicked at main.cpp:12:3: <message>".
  report += ':' + std::to_string(at.line) + ':' + std::to_string(at.column) + ": " + p.message();
  return report;
}

void write_error_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void exit_process(int status) {
  // Flushes every output stream, not only standard error, before `exit` runs.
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

EndOnAllocationFailure::EndOnAllocationFailure(std::string_view thread, std::string_view then) {
  failing_thread = thread;
  failure_line = then;
  // The handler it replaces is kept so the destructor can put it back.
  previous_ = std::set_new_handler(allocation_failed);
}

EndOnAllocationFailure::~EndOnAllocationFailure() { std::set_new_handler(previous_); }

}  // namespace orvane::base
