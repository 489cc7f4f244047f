// What the shell's files share: its state and the GTK-side pieces. Included
// only inside shell/.
#pragma once

#include "access/authority.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::shell {

// Owns one GObject reference.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A window with what its web view's handlers need.
struct WindowState {
  Window window;
  App::State* app = nullptr;
  // Counted up at every page commit: a reply to a call of an earlier load is
  // dropped, not delivered to the page that replaced it.
  std::uint64_t load = 0;
  bool first_load_started = false;
  // Calls that carried a wrong key: held unanswered until the next commit, so
  // that WebKit does not answer them itself.
  std::vector<WebKitScriptMessageReply*> unanswered;
  ~WindowState();
};

class WindowRegistry {
 public:
  void add(WindowState* window) { windows_.push_back(window); }
  void remove(WindowState* window);
  WindowState* find(std::string_view label) const;
  bool empty() const { return windows_.empty(); }

 private:
  std::vector<WindowState*> windows_;
};

struct App::State {
  State(context::AppContext app_context, AppBuilder builder)
      : context(std::move(app_context)), authority(std::move(context.authority)), key(builder.key),
        bridge_script(std::move(builder.bridge_script)), services(std::move(builder.services)),
        command_handler(std::move(builder.command_handler)), windows(std::move(builder.windows)),
        hardware_acceleration(builder.hardware_acceleration) {}

  context::AppContext context;  // its authority has moved behind the lock below
  access::LockedAccessAuthority authority;
  bridge::LaunchKey key;
  std::string bridge_script;
  bridge::ServiceList services;
  CommandHandler command_handler;
  std::shared_ptr<WindowRegistry> windows;
  bool hardware_acceleration;
  GObjectPtr<WebKitWebContext> web_context;
  std::vector<std::unique_ptr<WindowState>> owned_windows;
};

// The "app" scheme on the web context, answered from the context's assets.
void register_page_scheme(WebKitWebContext* web_context, const assets::AssetSource& assets);

// The bridge's message handler on a web view's content manager.
void connect_bridge(WebKitUserContentManager* manager, WindowState* window);
// A commit starts a new load: calls of the one before get no reply.
void forget_calls_of_earlier_load(WindowState* window);

// Runs a GTK callback's body; anything it throws is fatal, as for a handler
// of the loop: its report on standard error and status 101.
template <class F>
void guarded(const char* what, F&& body) noexcept;
[[noreturn]] void fail_in_handler(const char* what, const char* message) noexcept;

template <class F>
void guarded(const char* what, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    fail_in_handler(what, e.what());
  } catch (...) {
    fail_in_handler(what, "unknown failure");
  }
}

}  // namespace orvane::shell
