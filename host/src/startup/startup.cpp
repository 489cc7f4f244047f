/*
 * Builds the shell step by step and hands back the first error as it comes, so no later step runs
 * on a builder or service that could not be made.
 */
#include "startup/startup.h"

#include "assets/page_assets.h"
#include "commands/dispatch.h"
#include "context/app_context.h"

#include <string>
#include <utility>

namespace orvane::startup {

Result<std::unique_ptr<shell::App>> assemble_app(const StartUpOptions& options) {
  Result<shell::AppBuilder> made = shell::create_app_builder();
  if (!made) return made.error();
  shell::AppBuilder builder = std::move(made).value();
  Result<bridge::Service> dialogs = shell::build_dialog_service("dialog", builder);
  if (!dialogs) return dialogs.error();
  builder.services.add(std::move(dialogs).value());
  // Replaces the builder's default handler, which refuses every page command.
  builder.command_handler = commands::dispatch_command;
  builder.hardware_acceleration = options.hardware_acceleration;
  context::AppContext context = context::build_context_on_thread(assets::page_assets());
  return shell::App::build(std::move(builder), std::move(context));
}

}  // namespace orvane::startup
