// The process entry: the program's start-up (startup/startup.h), then the
// loop. The process ends in the loop (status 0 once the last window is
// closed) or in a fatal failure (101).
#include "base/panic.h"
#include "startup/startup.h"

namespace orvane {
namespace {

[[noreturn]] void run() {
  startup::StartUpOptions options;
#ifdef ORVANE_HARDWARE_ACCELERATION
  options.hardware_acceleration = true;  // only the benchmark's build, to compare
#endif
  Result<std::unique_ptr<shell::App>> app = startup::assemble_app(options);
  if (!app) base::fatal("main", "running the application failed: " + app.error().description);
  app.value()->run();
}

void program_entry() { run(); }

}  // namespace
}  // namespace orvane

int main() { orvane::program_entry(); }
