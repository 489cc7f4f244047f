// The bridge's native end: a call from the page arrives as a script message
// with a reply, is routed by the bridge, and its one answer goes back as text
// ("1" + JSON or "0" + JSON) that the bridge script parses, so that the order
// of object keys survives.
#include "bridge/routing.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "shell/internal.h"

#include <jsc/jsc.h>

namespace orvane::shell {
namespace {

constexpr const char* kChannel = "orvane";

std::string text_member(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> member(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) return {};
  char* text = jsc_value_to_string(member.get());
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The one reply of a call, delivered only while the load that made the call
// is still the window's page.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js, WindowState* window)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))), window_(window),
        load_(window->load) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const commands::CommandReplyValue& value) {
    if (window_->load != load_) return;  // the page was reloaded meanwhile
    const std::string text = (value.ok ? "1" : "0") + value.json;
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    GObjectPtr<JSCValue> answer(jsc_value_new_string_from_bytes(js_, bytes));  // copies
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, answer.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  WindowState* window_;
  std::uint64_t load_;
};

commands::CommandReply reply_to(const std::shared_ptr<PendingReply>& pending) {
  return commands::CommandReply([pending](commands::CommandReplyValue value) { pending->send(value); });
}

void handle_call(JSCValue* message, WebKitScriptMessageReply* reply, WindowState* window) {
  App::State& app = *window->app;
  if (!jsc_value_is_object(message)) {
    window->unanswered.push_back(webkit_script_message_reply_ref(reply));
    return;
  }
  const std::string name = text_member(message, "name");
  const std::string key = text_member(message, "key");
  const std::string origin = text_member(message, "origin");
  const char* uri = webkit_web_view_get_uri(window->window.view);
  const std::string address = uri ? uri : "";

  const bridge::Route route = bridge::route_call({name, key, origin, address, window->window.label, window->window.label},
                                                 app.key, app.authority, app.services);
  if (std::holds_alternative<bridge::route::Drop>(route)) {
    window->unanswered.push_back(webkit_script_message_reply_ref(reply));
    return;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message), window);
  commands::CommandReply answer = reply_to(pending);
  if (const auto* refusal = std::get_if<bridge::route::Refusal>(&route)) {
    answer.reply_error(refusal->text);
    return;
  }
  if (const auto* missing = std::get_if<bridge::route::NotFound>(&route)) {
    answer.reply_error(missing->text);
    return;
  }

  std::string args_text = text_member(message, "args");
  // The window's own commands; a kept document is large and not parsed.
  if (std::holds_alternative<bridge::route::PageCommand>(route) &&
      answer_window_command(window, name, args_text, answer)) {
    return;
  }
  nlohmann::ordered_json args = commands::parse_arguments(args_text);
  if (args.is_discarded()) {
    answer.reply_error("the arguments of " + name + " are not JSON");
    return;
  }
  if (const auto* to = std::get_if<bridge::route::ServiceOperation>(&route)) {
    to->service->run({to->operation, std::move(args), std::move(answer)});
    return;
  }
  // A handler that declines the name has released its reply unsent.
  if (!app.command_handler || !app.command_handler({name, std::move(args), std::move(answer)})) {
    reply_to(pending).reply_error(commands::command_not_found_text(name));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  guarded("the command bridge", [&] { handle_call(message, reply, static_cast<WindowState*>(data)); });
  return TRUE;  // answered now or later, or held unanswered
}

}  // namespace

void connect_bridge(WebKitUserContentManager* manager, WindowState* window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::orvane", G_CALLBACK(on_message), window);
}

void forget_calls_of_earlier_load(WindowState* window) {
  ++window->load;
  for (WebKitScriptMessageReply* reply : window->unanswered) webkit_script_message_reply_unref(reply);
  window->unanswered.clear();
}

}  // namespace orvane::shell
