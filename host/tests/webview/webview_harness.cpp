// The shell's assembly, the loop, script in the page and the page itself.
#include "webview/harness_internal.h"

#include "base/page_origin.h"
#include "startup/startup.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvane::shell::testing {
namespace {

using Clock = std::chrono::steady_clock;
using detail::take_text;

constexpr guint kTickMs = 10;

// Compact text (no indentation) with non-ASCII characters left as they are; invalid UTF-8 is
// replaced instead of throwing, so any `args` still makes a script.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Both a missing value and `undefined` become JSON null. `jsc_value_to_json` gives null for values
// with no JSON form, and that is null here too. Parsing runs with exceptions off, so bad text
// comes back as an error.
Result<Json> to_json(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return Json(nullptr);
  gchar* text = jsc_value_to_json(value, 0);
  if (text == nullptr) return Json(nullptr);  // a function or a symbol
  Json parsed = Json::parse(text, nullptr, false);
  g_free(text);
  if (parsed.is_discarded()) return Error{"the script's value is not JSON"};
  return parsed;
}

}  // namespace

// ---- Scripts ----

struct PendingScript::State {
  // Set last in `on_script_done`, after `outcome` is written. `finish` reads `outcome` only once
  // this is true.
  bool done = false;
  // Holds this error until the callback writes the real outcome.
  Result<Json> outcome = Error{"the script has not finished"};
};

bool PendingScript::settled() const { return state_->done; }
const Result<Json>& PendingScript::outcome() const { return state_->outcome; }

namespace {

using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// `as_text`: the value is the JSON text of the script's own value.
template <Finish finish, bool as_text>
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  using Held = std::shared_ptr<PendingScript::State>;
  // Takes ownership of the heap `shared_ptr` passed as user data and frees it on every path. The
  // `State` then lives until both this callback and every `PendingScript` are done with it, even
  // after `finish` has given up waiting.
  std::unique_ptr<Held> state(static_cast<Held*>(data));
  GError* error = nullptr;
  JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    (*state)->outcome = Error{error->message};
    g_error_free(error);
  } else if (as_text && value && jsc_value_is_string(value)) {
    // The page sent its value through `JSON.stringify`. Parsing that text into `ordered_json`
    // keeps the keys in the page's own order.
    Json parsed = Json::parse(take_text(jsc_value_to_string(value)), nullptr, false);
    (*state)->outcome =
        parsed.is_discarded() ? Result<Json>(Error{"the script's value is not JSON"}) : Result<Json>(parsed);
  } else {
    (*state)->outcome = to_json(value);
  }
  // Released only after `to_json` or the parse has read the value.
  if (value) g_object_unref(value);
  (*state)->done = true;
}

}  // namespace

// ---- The harness ----

Result<WebviewHarness*> WebviewHarness::shared() {
  // Caches both success and failure. A start-up that failed once is never retried: every later
  // call returns the same error.
  static WebviewHarness* instance = nullptr;
  static std::optional<Error> failure;
  if (instance) return instance;
  if (failure) return *failure;

  auto fail = [](std::string text) -> Result<WebviewHarness*> {
    failure = Error{std::move(text)};
    return *failure;
  };
  // The program's own start-up; the test stands in for its loop.
  Result<std::unique_ptr<App>> app = startup::assemble_app();
  if (!app) return fail("the start-up: " + app.error().description);

  // Never deleted, because the GLib callbacks below keep this pointer for the life of the process.
  auto* harness = new WebviewHarness();  // lives as long as the process, like the shell
  harness->app_ = std::move(app).value();
  harness->launch_key_ = harness->app_->launch_key().text();
  // Loads the class so `g_signal_lookup` can find `decide-policy` before any view exists. The hook
  // then sees every web view's decisions, including the first navigation of the windows made
  // below.
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                             &WebviewHarness::on_decide_policy_hook, harness,
                             nullptr);
  if (Result<> made = harness->app_->create_windows(); !made) return fail("the windows: " + made.error().description);
  if (!harness->view()) return fail("no main window");
  g_signal_connect(harness->view(), "load-changed", G_CALLBACK(&WebviewHarness::on_load_changed), harness);

  // Must start before `wait_started`: `pump_until` relies on this tick to wake a blocked loop
  // iteration. Returning `G_SOURCE_CONTINUE` keeps it firing every 10 ms.
  g_timeout_add(kTickMs, &WebviewHarness::on_tick, harness);

  // `instance` is set only once the page's start routine has run. A failure here is recorded like
  // the ones above.
  if (Result<> started = harness->wait_started(); !started) return fail(started.error().description);
  instance = harness;
  return instance;
}

WebKitWebView* WebviewHarness::view() const {
  const Window* w = app_->window(base::main_window_label);
  return w ? w->view : nullptr;
}

GtkWindow* WebviewHarness::window() const {
  const Window* w = app_->window(base::main_window_label);
  return w ? w->gtk : nullptr;
}

gboolean WebviewHarness::on_tick(gpointer self) {
  auto* h = static_cast<WebviewHarness*>(self);
  ++h->ticks_;
  h->serve_answers();
  return G_SOURCE_CONTINUE;
}

void WebviewHarness::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* h = static_cast<WebviewHarness*>(self);
  if (event == WEBKIT_LOAD_STARTED) ++h->loads_started_;
  if (event == WEBKIT_LOAD_COMMITTED) ++h->commits_;
}

gboolean WebviewHarness::on_decide_policy_hook(GSignalInvocationHint*, guint n, const GValue* values,
                                               gpointer self) {
  // Emission hook arguments: `values[0]` is the view, `values[1]` the decision, `values[2]` its
  // type. Returning TRUE in every case keeps the hook installed. Response decisions are skipped
  // because they are not navigation decisions, so only navigation and new-window requests are
  // recorded.
  if (n < 3) return TRUE;
  auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<WebviewHarness*>(self)->navigations_.push_back({type, uri ? uri : ""});
  return TRUE;  // stay connected
}

// `done` is checked before any iteration, so a condition that already holds returns without
// running the loop. A zero timeout checks once. One blocking iteration can run a little past the
// deadline.
bool WebviewHarness::pump_until(const std::function<bool()>& done, Duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  bool held = done();
  while (!held && Clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);  // the tick wakes it at least every 10 ms
    held = done();
  }
  return held;
}

void WebviewHarness::destroy_main_window() {
  if (window() == nullptr) return;
  // The shell ends its loop when its last window goes.
  g_idle_add_once([](gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }, window());
  gtk_main();
}
// ---- Script ----

Result<Json> WebviewHarness::evaluate(std::string_view script, Duration timeout) {
  auto state = std::make_shared<PendingScript::State>();
  // The length is passed, so the `string_view` need not end in NUL. The callback receives its own
  // heap copy of the `shared_ptr`.
  webkit_web_view_evaluate_javascript(view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_script_done<webkit_web_view_evaluate_javascript_finish, false>,
                                      new std::shared_ptr<PendingScript::State>(state));
  PendingScript pending(state);
  return finish(pending, timeout);
}

PendingScript WebviewHarness::start(std::string_view body, const Json& args) {
  auto state = std::make_shared<PendingScript::State>();
  // The value comes back as JSON text: WebKit hands a returned object over
  // with its keys in an order of its own.
  const std::string text = "const args = " + json_text(args) + ";\n" +
                           "const value = await (async () => {\n" + std::string(body) + "\n})();\n" +
                           "return value === undefined ? undefined : JSON.stringify(value);";
  // The body runs inside an inner async arrow, so its `return` gives the value. For body `return
  // 1+1;` the page returns the text `"2"`, which `on_script_done` parses to 2. A body that returns
  // nothing yields `undefined`, which becomes null.
  webkit_web_view_call_async_javascript_function(view(), text.data(), static_cast<gssize>(text.size()), nullptr,
                                                 nullptr, nullptr, nullptr,
                                                 on_script_done<webkit_web_view_call_async_javascript_function_finish, true>,
                                                 new std::shared_ptr<PendingScript::State>(state));
  return PendingScript(state);
}

Result<Json> WebviewHarness::finish(const PendingScript& script, Duration timeout) {
  // On time-out the script keeps running. Its later callback writes into the `State` still held by
  // its own `shared_ptr`.
  if (!pump_until([&] { return script.settled(); }, timeout)) return Error{"the script did not finish in time"};
  return script.outcome();
}

Result<Json> WebviewHarness::call(std::string_view body, const Json& args, Duration timeout) {
  return finish(start(body, args), timeout);
}

bool WebviewHarness::wait_for(std::string_view expression, Duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // `await` accepts non-promises too, and `!!` turns the result into a real boolean, so only
  // `true` ends the wait.
  const std::string body = "return !!(await (" + std::string(expression) + "));";
  while (Clock::now() < deadline) {
    // Each try gets only the time left. A thrown or rejected expression counts as "not yet" and is
    // asked again.
    Result<Json> held = call(body, Json::object(), std::chrono::duration_cast<Duration>(deadline - Clock::now()));
    if (held && held.value() == true) return true;
    // Let a tick go by before asking again.
    const unsigned long seen = ticks_;
    // Waits for one tick, at most a second, between tries.
    pump_until([&] { return ticks_ != seen; }, Duration{1000});
  }
  return false;
}

Result<Json> WebviewHarness::command(std::string_view name, const Json& args, Duration timeout) {
  // The reply is wrapped as `{ ok, value | error }`, so a rejection from `callCommand` arrives as
  // its error text instead of failing the call. `ok` with no `value` gives null.
  Result<Json> out = call(
      "try {\n"
      "  return { ok: true, value: await window.shellApi.shellCommands.callCommand(args.name, args.args) };\n"
      "} catch (error) {\n"
      "  return { ok: false, error: typeof error === 'string' ? error : 'not a text: ' + String(error) };\n"
      "}",
      Json{{"name", name}, {"args", args}}, timeout);
  if (!out) return out.error();
  const Json& v = out.value();
  if (v.value("ok", false)) return v.contains("value") ? v["value"] : Json(nullptr);
  return Error{v.value("error", std::string("no error text"))};
}

// ---- The page ----

Result<> WebviewHarness::wait_started(Duration timeout) {
  // The start routine writes the badge text. A missing element or empty text both count as not
  // started.
  if (!wait_for("(document.getElementById('edition-badge')?.textContent ?? '') !== ''", timeout)) {
    return Error{"the page's start routine did not run"};
  }
  return {};
}

Result<> WebviewHarness::wait_bible(Duration timeout) {
  // The turn after the load lets the load's own continuation (the refresh)
  // run first.
  if (!wait_for("(async () => { if (!(await import('./bible.js')).isLoaded()) return false;"
                " await new Promise((r) => setTimeout(r)); return true; })()",
                timeout)) {
    return Error{"the Bible text did not load"};
  }
  return {};
}

Result<> WebviewHarness::restart_page(Duration timeout) {
  // The commit count is read before the web process is ended, so only the shell's reload that
  // follows can satisfy the wait. Each of the two waits gets the full timeout.
  const int before = commits_;
  webkit_web_view_terminate_web_process(view());
  if (!pump_until([&] { return commits_ > before; }, timeout)) return Error{"the page did not load again"};
  return wait_started(timeout);
}
// ---- Files ----

std::optional<std::string> read_whole_file(const std::string& path) {
  // Binary mode, so the bytes come back with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace orvane::shell::testing
