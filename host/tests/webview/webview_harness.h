// A test's hold on the real desktop shell: the program as its own start-up
// assembles it (startup/startup.h), then its windows, with the test in place
// of the event loop. The test runs the loop until a
// condition holds, runs script in the page, types and clicks into the web
// view, and answers the pickers and boxes from inside the process.
//
// Needs a display: run the test under tools/with-xvfb.sh. Every wait has a
// time limit and reports running out of it; nothing here sleeps for a fixed
// time. Main thread only, like the shell.
#pragma once

#include "base/result.h"
#include "shell/shell.h"
#include "support/temp_folder.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::shell::testing {

using Json = nlohmann::ordered_json;
using Duration = std::chrono::milliseconds;
// A limit, not a pause: a loaded machine and the sanitizers slow the web
// process many times, and every wait ends as soon as its condition holds.
inline constexpr Duration kWait{60'000};

enum class DialogKind { Open, Save, Message };

// A dialog on screen, as the person in front of it would see it.
struct Dialog {
  GtkWindow* window = nullptr;  // null: no such dialog came
  DialogKind kind = DialogKind::Message;

  explicit operator bool() const { return window != nullptr; }
  std::string title() const;
  GtkWindow* parent() const;
  bool modal() const;
  // Message boxes.
  std::string text() const;
  std::string secondary_text() const;
  GtkMessageType message_type() const;
  bool has_button(int response) const;
  // Pickers.
  std::string current_name() const;    // the name field of a save picker
  std::string current_folder() const;  // the folder it shows
  std::vector<std::string> filter_names() const;
  // Whether the picker's filter at `index` shows a file of that name.
  bool filter_shows(std::size_t index, const std::string& file_name) const;
  // Picks the file type at `index`, as from the picker's list of types.
  void choose_filter(std::size_t index) const;
  bool selects_multiple() const;
};

// How the test answers a dialog.
struct ChooseFile {  // the path typed into the picker (a save picker: its folder first, then the name), then accept
  std::string path;
  // A save picker: the name the field shows right after accept, as its inline
  // completion can leave it while the picker still checks the typed one.
  std::string completed_name{};
};
struct PressButton {  // clicks the button of that response (GTK_RESPONSE_OK, _CANCEL, _ACCEPT, ...)
  int response;
};
// Input events, which GTK gives only to the newest of several modal dialogs:
struct PressEscape {};  // the Escape key
struct CloseWindow {};  // the window's close button, as a window manager sends it
struct PressKey {       // any key, to the dialog's focus (`modifiers`: GDK_CONTROL_MASK, ...)
  unsigned keyval;
  unsigned modifiers = 0;
};
struct TypeText {  // each character as a key, to the dialog's focus
  std::string text;
};
using Answer = std::variant<ChooseFile, PressButton, PressEscape, CloseWindow, PressKey, TypeText>;

// A script call in the page that may still be running.
class PendingScript {
 public:
  bool settled() const;
  // The script's value, or its exception (a rejection) as the error text.
  const Result<Json>& outcome() const;

  struct State;
  explicit PendingScript(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// A picture of the web view's visible part, 0xAARRGGBB per pixel.
struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A navigation the web view was asked for, as its policy handler saw it.
struct NavigationRequest {
  WebKitPolicyDecisionType type;
  std::string uri;
};

class WebviewHarness {
 public:
  // The one shell of this process, built on first use as the program builds
  // it and never taken down, as in the program. When this returns, the page
  // has loaded and its start routine has run.
  static Result<WebviewHarness*> shared();

  App& app() { return *app_; }
  // This run's launch key, which page code never sees: for calls that carry
  // it with something changed.
  const std::string& launch_key() const { return launch_key_; }
  WebKitWebView* view() const;
  GtkWindow* window() const;

  // Runs the event loop until `done` holds; false when the time runs out
  // first. Dialogs that the test has answered are answered meanwhile.
  bool pump_until(const std::function<bool()>& done, Duration timeout = kWait);

  // ---- Script in the page's own world (where window.shellApi is) ----

  // A classic script; its completion value as JSON (undefined as null). The
  // keys of an object come back in an order of WebKit's: use call() where
  // their order matters.
  Result<Json> evaluate(std::string_view script, Duration timeout = kWait);
  // The body of an async function that sees `args` (the JSON given here);
  // what it returns, awaited, through JSON.stringify.
  Result<Json> call(std::string_view body, const Json& args = Json::object(), Duration timeout = kWait);
  // Starts the same and returns at once, for calls that wait on a dialog.
  PendingScript start(std::string_view body, const Json& args = Json::object());
  Result<Json> finish(const PendingScript& script, Duration timeout = kWait);
  // Polls an expression (it may await) until it is truthy; false on time-out.
  bool wait_for(std::string_view expression, Duration timeout = kWait);
  // callCommand through the real bridge: its reply, or its error text.
  Result<Json> command(std::string_view name, const Json& args = Json::object(), Duration timeout = kWait);

  // ---- The page ----

  // The start routine has run (the badge is written).
  Result<> wait_started(Duration timeout = kWait);
  // The Bible text has loaded and the refresh that follows has run.
  Result<> wait_bible(Duration timeout = kWait);
  // A fresh page: the web process is ended, which the shell answers by
  // loading the page again (its only reload: every later navigation is
  // refused). Waits for the start routine.
  Result<> restart_page(Duration timeout = kWait);
  // Page loads committed, and loads started, since the shell was built.
  int commits() const { return commits_; }
  int loads_started() const { return loads_started_; }
  // Every navigation and new-window request the web view had to decide, in
  // order (whatever the shell decided).
  const std::vector<NavigationRequest>& navigation_requests() const { return navigations_; }

  // ---- Input, as a person gives it ----

  // A key press and release, sent to the window with the focus on the web
  // view (`modifiers`: GDK_CONTROL_MASK, ...).
  void press_key(unsigned keyval, unsigned modifiers = 0);
  // Each character as a key (\n Return, \b Backspace).
  void type_text(std::string_view text);
  // A left click at a point of the web view, in its own pixels (CSS pixels
  // at the default zoom).
  void click(double x, double y);
  // The pointer moved to a point of the web view, in its own pixels.
  void hover(double x, double y);
  // Puts HTML (and its plain text) on the clipboard and presses Ctrl+V.
  void paste(const std::string& html, const std::string& text);
  // Drops HTML (and its plain text) at a point of the web view, in its own
  // pixels, as another program does: an X client of its own offers the
  // bytes as given (UTF-16 with a byte order mark if so written; no markup
  // at all for an empty `html`) and answers the web view's requests for them. Returns when the web view has
  // finished the drop; an error when a step of it did not come in time.
  Result<> drop(const std::string& html, const std::string& text, double x, double y);
  Result<Snapshot> snapshot(Duration timeout = kWait);

  // ---- Dialogs ----

  // Dialogs of that kind on screen now, oldest first.
  std::vector<Dialog> dialogs(DialogKind kind) const;
  // Waits for a dialog of that kind that this call has not handed out before.
  Dialog wait_for_dialog(DialogKind kind, Duration timeout = kWait);
  // Carried out from the loop, not here, one answer per turn in the order
  // given: the test then waits for what follows. An answer can raise a
  // question (replacing a file): answer_next answers that.
  void answer(const Dialog& dialog, Answer answer);
  // The next dialog of that kind to appear gets `answer`; `seen` is told
  // what it looked like, before the answer.
  void answer_next(DialogKind kind, Answer answer, std::function<void(const Dialog&)> seen = {});
  // Cancels every dialog still on screen, forgets queued answers, and waits
  // until none is left.
  Result<> close_all_dialogs(Duration timeout = kWait);
  // Every visible toplevel window, the shell's and the dialogs.
  std::vector<GtkWindow*> toplevels() const;

  // ---- The end of the window ----

  // Destroys the main window while the shell's own loop runs, as when the
  // program's window goes, and returns when that loop has ended. The harness
  // has no window afterwards: only for a test that runs in a process of its
  // own (a death test).
  void destroy_main_window();

  struct Queued;

 private:
  WebviewHarness() = default;
  void serve_answers();
  static gboolean on_tick(gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy_hook(GSignalInvocationHint*, guint n, const GValue* values, gpointer self);

  std::unique_ptr<App> app_;
  std::string launch_key_;
  int commits_ = 0;
  int loads_started_ = 0;
  std::vector<NavigationRequest> navigations_;
  std::vector<std::shared_ptr<Queued>> queued_;
  unsigned long ticks_ = 0;
};

using orvane::testing::TempFolder;

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace orvane::shell::testing
