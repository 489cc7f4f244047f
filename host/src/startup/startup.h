// The program's start-up, written once: the program's entry runs it and then
// the loop; the web-view tests run the very same and then drive the loop
// themselves.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <memory>

namespace orvane::startup {

struct StartUpOptions {
  // The web view's GPU compositing (see shell::AppBuilder): only for the
  // benchmark's build that compares with it.
  bool hardware_acceleration = false;
};

// In order: the builder with a fresh launch key, the dialog service under
// "dialog", the command handler, the application context built on a thread
// of its own, the shell. Its windows are not made yet: App::run makes them,
// or App::create_windows. A context that cannot be built ends the process
// (see context::build_context_on_thread); anything else that fails is
// returned.
Result<std::unique_ptr<shell::App>> assemble_app(const StartUpOptions& options = {});

}  // namespace orvane::startup
