// The process entry and start-up, in order: the builder with a fresh launch
// key, the dialog service, the command handler, the application context built
// on a thread of its own, the shell, the loop. The process ends in the loop
// (status 0 once the last window is closed) or in a fatal failure (101).
#include "assets/page_assets.h"
#include "base/panic.h"
#include "base/thread.h"
#include "commands/dispatch.h"
#include "context/app_context.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace orvane {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "thread 'main' panicked at src/main.cpp: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(base::panic_exit_status);
}

template <class T>
T must(Result<T> result, const char* what) {
  if (!result) fail(std::string(what) + ": " + result.error().description);
  return std::move(result).value();
}

context::AppContext build_context(assets::EmbeddedAssetSet set) {
  std::optional<context::AppContext> built;
  base::Thread thread = must(base::spawn_thread("app-context", kContextStack,
                                                [&built, set] { built = context::run_context_thread_body(set); }),
                             "unable to create thread with 8MiB stack");
  if (Result<> joined = base::join_thread(thread); !joined) fail("waiting for the context thread failed: " + joined.error().description);
  if (!built) {
    // The thread has written its own report.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(context::context_failure_line.size()),
                 context::context_failure_line.data());
    std::fflush(stderr);
    std::exit(base::panic_exit_status);
  }
  return std::move(*built);
}

[[noreturn]] void run() {
  shell::AppBuilder builder = must(shell::create_app_builder(), "running the application failed");
  builder.services.add(must(shell::build_dialog_service("dialog", builder), "running the application failed"));
  builder.command_handler = commands::dispatch_command;
#ifdef ORVANE_HARDWARE_ACCELERATION
  builder.hardware_acceleration = true;  // only the benchmark's build, to compare
#endif
  context::AppContext context = build_context(assets::page_assets());
  std::unique_ptr<shell::App> app =
      must(shell::App::build(std::move(builder), std::move(context)), "running the application failed");
  app->run();
}

void program_entry() { run(); }

}  // namespace
}  // namespace orvane

int main() { orvane::program_entry(); }
