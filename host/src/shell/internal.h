// What the shell's files share: its state and the GTK-side pieces. Included
// only inside shell/.
#pragma once

#include "access/authority.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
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

// What the shell holds of a window's unsaved document (unsaved.cpp).
struct UnsavedDocument {
  // What the page had the shell keep of its document, as the JSON text it
  // sent: the edited document ({path, plainText, markup}), else the file it
  // shows unedited ({path}); empty for a new document not edited.
  std::string kept;
  bool kept_edited = false;  // which of the two `kept` is
  // The close question under way (0: none), and the number of the last one.
  std::uint64_t question = 0;
  std::uint64_t questions = 0;
  GCancellable* question_cancel = nullptr;
  guint question_timer = 0;
  // The page agreed: the next close request goes through.
  bool close_agreed = false;
  GtkWidget* lost_box = nullptr;  // the box saying the page's process ended
  // After a lost web process, the path of the file shown unedited, which the
  // fresh page reads again, and how the process ended: the box waits for the
  // page to say whether it opened the file. Empty when none is awaited.
  std::string reopening;
  WebKitWebProcessTerminationReason reopening_after = WEBKIT_WEB_PROCESS_CRASHED;
};

// The markup of the drag over a window's web view, from the program it
// came from (clipboard.cpp).
struct DropMarkup {
  GdkDragContext* drag = nullptr;  // a reference, while one is under way or dropped
  std::string markup;              // its text/html as UTF-8, as far as it came
  bool dropped = false;
  guint forget_idle = 0;  // after a leave: GTK sends one just before a drop
};

// A window with what its web view's handlers need.
struct WindowState {
  Window window;
  App::State* app = nullptr;
  // Counted up at every page commit: a reply to a call of an earlier load is
  // dropped, not delivered to the page that replaced it.
  std::uint64_t load = 0;
  bool first_load_started = false;
  // Calls that carried a wrong key: held unanswered until the next commit, so
  // that their promises stay pending.
  std::vector<WebKitURISchemeRequest*> unanswered;
  // The arguments of calls that come in pieces, as far as they came.
  std::map<std::uint64_t, std::string> uploads;
  // Long replies given in pieces, from where the next piece starts.
  struct Download {
    std::string name;  // of the call it answers
    std::shared_ptr<GBytes> text;
    std::size_t from = 0;
  };
  std::map<std::uint64_t, Download> downloads;
  std::uint64_t download_count = 0;
  UnsavedDocument unsaved;
  DropMarkup drop;
  ~WindowState();
};

class WindowRegistry {
 public:
  void add(WindowState* window) { windows_.push_back(window); }
  void remove(WindowState* window);
  WindowState* find(std::string_view label) const;
  WindowState* find(WebKitWebView* view) const;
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

// The "app" scheme on the web context: the bridge's calls, and every other
// request answered from the context's assets.
void register_page_scheme(WebKitWebContext* web_context, App::State& app);

// Where the bridge script sends its calls (bridge.js).
inline constexpr const char* kCallPath = "/.orvane/call";
// A call of the bridge script: a POST to the call address (messages.cpp).
bool is_call_request(WebKitURISchemeRequest* request);
// Routes the call and answers it, now or later, or holds it unanswered.
void answer_call(WebKitURISchemeRequest* request, App::State& app);
// A commit starts a new load: calls of the one before get no reply.
void forget_calls_of_earlier_load(WindowState* window);
// Lets go of the calls held unanswered.
void release_unanswered(WindowState* window);

// A close request of the window asks the page first (unsaved.cpp).
void ask_page_before_closing(WindowState* window);
// The window's web process ended; the page is being loaded again.
void page_process_ended(WindowState* window, WebKitWebProcessTerminationReason reason);
// Keeps the markup of each drag over the window's web view as it comes, for
// the page's drop (clipboard.cpp).
void keep_drop_markup(WindowState* window);
void forget_drop_markup(DropMarkup& drop);
// The page's commands that the window answers itself: its kept document
// ("keep_document", "keep_file", "forget_document", "kept_document",
// "file_reopened", unsaved.cpp) and the markup of the clipboard and of the last drop
// ("read_clipboard_markup", "read_drop_markup", clipboard.cpp). False,
// leaving everything as it was, for any other name. `args` is the call's
// JSON text, taken over when kept.
bool answer_window_command(WindowState* window, std::string_view name, std::string& args,
                           commands::CommandReply& reply);
bool answer_clipboard_command(WindowState* window, std::string_view name, const std::string& args,
                              commands::CommandReply& reply);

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
