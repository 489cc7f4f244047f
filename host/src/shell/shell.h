// The desktop shell over GTK 3 and WebKitGTK: the only part of the host that
// includes their headers. It translates window, web-view and dialog events
// into calls on the core (the asset server, the bridge's routing, the
// command handler) and their answers back into platform calls.
#pragma once

#include "base/result.h"
#include "bridge/launch_key.h"
#include "bridge/services.h"
#include "commands/request.h"
#include "context/app_context.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Opaque here, so that callers need no GTK headers.
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace orvane::shell {

// Takes every page command whose name does not address a service; false
// when it does not know the name (it then has not replied).
using CommandHandler = std::function<bool(commands::CommandRequest)>;

// Where the shell's windows are found once they exist; the dialogs ask it
// for the window they belong to.
class WindowRegistry;

// What start-up puts together before the shell exists.
struct AppBuilder {
  bridge::LaunchKey key;
  std::string bridge_script;  // filled in with the key
  bridge::ServiceList services;
  CommandHandler command_handler;  // until set: refuses every command
  std::shared_ptr<WindowRegistry> windows;
  // The web view's GPU compositing: off, since a page of text gains nothing
  // from it and the web process then takes about 100 MB less.
  bool hardware_acceleration = false;
};

// The builder's defaults, with a fresh launch key.
Result<AppBuilder> create_app_builder();

// The dialog service under `name`: "open", "save" and "message", shown as
// GTK dialogs modal to the main window. Fails only for a name the shell
// keeps for its own services.
Result<bridge::Service> build_dialog_service(std::string name, const AppBuilder& builder);

// One window with its web view, as created from its settings.
struct Window {
  std::string label;
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
};

class App {
 public:
  // Opens the display and assembles the shell: the services in their order,
  // each initialised. Must run on the process's main thread.
  static Result<std::unique_ptr<App>> build(AppBuilder builder, context::AppContext context);
  ~App();

  // The loop's ready step: creates every window whose settings ask for it,
  // in the order of the window list, each loading its page.
  Result<> create_windows();

  // Runs the loop until the last window is gone, then ends the process with
  // status 0. Creates the windows first.
  [[noreturn]] void run();

  // The window of that label, or null.
  const Window* window(std::string_view label) const;
  const context::AppContext& context() const;
  // This run's launch key, which the bridge script carries.
  const bridge::LaunchKey& launch_key() const;

  struct State;

 private:
  explicit App(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane::shell
