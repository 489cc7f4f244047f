// The process entry and start-up, in order: the builder with a fresh launch
// key, the dialog service, the command handler, the application context built
// on a thread of its own, the shell, the loop. The process ends in the loop
// (status 0 once the last window is closed) or in a fatal failure (101).
#include "assets/page_assets.h"
#include "base/panic.h"
#include "commands/dispatch.h"
#include "context/app_context.h"
#include "shell/shell.h"

#include <string>

namespace orvane {
namespace {

constexpr const char* kShellFailed = "running the application failed: ";

template <class T>
T must(Result<T> result) {
  if (!result) base::fatal("main", kShellFailed + result.error().description);
  return std::move(result).value();
}

[[noreturn]] void run() {
  shell::AppBuilder builder = must(shell::create_app_builder());
  builder.services.add(must(shell::build_dialog_service("dialog", builder)));
  builder.command_handler = commands::dispatch_command;
#ifdef ORVANE_HARDWARE_ACCELERATION
  builder.hardware_acceleration = true;  // only the benchmark's build, to compare
#endif
  context::AppContext context = context::build_context_on_thread(assets::page_assets());
  std::unique_ptr<shell::App> app = must(shell::App::build(std::move(builder), std::move(context)));
  app->run();
}

void program_entry() { run(); }

}  // namespace
}  // namespace orvane

int main() { orvane::program_entry(); }
