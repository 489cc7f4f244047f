// The bridge's native end: a call from the page arrives as a script message
// with a reply, is routed by the bridge, and its one answer goes back as
// text that the bridge script parses, so that the order of object keys
// survives: a result as its JSON, an error as a one-element array holding
// the error's JSON. A whole file's text crosses with one copy each way, and
// a conversion that memory cannot hold is refused before it starts, since
// the allocators of GLib and JavaScriptCore end the process instead of
// failing.
#include "bridge/routing.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "shell/internal.h"

#include <jsc/jsc.h>

#include <cmath>
#include <new>
#include <optional>

namespace orvane::shell {
namespace {

constexpr const char* kChannel = "orvane";
constexpr std::string_view kOutOfMemory = ": out of memory";

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  return {static_cast<const char*>(data), size};
}

// Whether `size` bytes could be had now; given back at once. A large
// conversion asks first, so that running out of memory is an error reply.
bool room_for(double size) {
  if (!(size < 0x1p62)) return false;
  void* probe = ::operator new(static_cast<std::size_t>(size), std::nothrow);
  ::operator delete(probe);
  return probe != nullptr;
}

// What a conversion of a text of that many UTF-16 units into UTF-8 takes at
// its peak: JavaScriptCore's buffer of three bytes a unit, and the text.
constexpr double kUtf8ConversionPerUnit = 6;
// What a reply of that many bytes of UTF-8 takes to become the page's
// string: WebKit's string of up to two bytes a character and its copies on
// the way to the page, about nine times the bytes at the peak measured
// (bench/webview_bridge_bench.cpp), and the address space its allocator
// reserves beyond that (eight times was too little under RLIMIT_AS).
constexpr double kReplyPerByte = 16;

struct Member {
  enum { absent, present, no_room } state = absent;
  BytesPtr bytes;
};

// A string member's UTF-8 bytes, whole: a NUL in it is a byte like any
// other, so a name or key is compared to its end.
Member string_member(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> member(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) return {};
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(member.get(), "length"));
  const double units = length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : NAN;
  if (!room_for(units * kUtf8ConversionPerUnit)) return {Member::no_room, nullptr};
  return {Member::present, BytesPtr(jsc_value_to_string_as_bytes(member.get()))};
}

std::string text_member(JSCValue* object, const char* name) {
  Member member = string_member(object, name);
  if (member.state != Member::present) return {};
  const std::string_view bytes = view_of(member.bytes.get());
  return std::string(bytes);
}

void delete_text(gpointer text) { delete static_cast<std::string*>(text); }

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

  bool answered() const { return answered_; }

  // False, sending nothing, when memory for the page's string is not to be
  // had: the JSON is released, so that an error reply can be made instead.
  bool send(commands::CommandReplyValue value) {
    if (answered_) return false;
    if (window_->load != load_) return answered_ = true;  // the page was reloaded meanwhile
    auto* text = new std::string(std::move(value.json));
    // JavaScriptCore copies the bytes into its own string; the text goes as
    // soon as it has.
    BytesPtr bytes(g_bytes_new_with_free_func(text->data(), text->size(), delete_text, text));
    if (!room_for(static_cast<double>(text->size()) * kReplyPerByte)) return false;
    GObjectPtr<JSCValue> json(jsc_value_new_string_from_bytes(js_, bytes.get()));
    bytes.reset();
    GObjectPtr<JSCValue> answer(value.ok ? json.release() : jsc_value_new_array(js_, JSC_TYPE_VALUE, json.get(), G_TYPE_NONE));
    webkit_script_message_reply_return_value(reply_, answer.get());
    return answered_ = true;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  WindowState* window_;
  std::uint64_t load_;
  bool answered_ = false;
};

commands::CommandReply reply_to(const std::shared_ptr<PendingReply>& pending) {
  return commands::CommandReply([pending](commands::CommandReplyValue value) { return pending->send(std::move(value)); });
}

// Hands the call to its receiver. Memory running out on the way (the
// arguments, the command, its reply) is the call's error reply.
void run_call(const bridge::Route& route, const std::string& name, JSCValue* message, WindowState* window,
              const std::shared_ptr<PendingReply>& pending) {
  App::State& app = *window->app;
  const std::string out_of_memory = "the arguments of " + name + std::string(kOutOfMemory);
  try {
    Member args_text = string_member(message, "args");
    if (args_text.state == Member::no_room) {
      reply_to(pending).reply_error(out_of_memory);
      return;
    }
    // The window's own commands; a kept document is large and not parsed.
    if (std::holds_alternative<bridge::route::PageCommand>(route) && args_text.state == Member::present) {
      std::string text(view_of(args_text.bytes.get()));
      commands::CommandReply answer = reply_to(pending);
      if (answer_window_command(window, name, text, answer)) return;
    }
    // No arguments at all: a command that reads none still answers.
    nlohmann::ordered_json args = args_text.state == Member::absent
                                      ? nlohmann::ordered_json::object()
                                      : commands::parse_arguments(view_of(args_text.bytes.get()));
    args_text.bytes.reset();
    if (args.is_discarded()) {
      reply_to(pending).reply_error("the arguments of " + name + " are not JSON");
      return;
    }
    if (const auto* to = std::get_if<bridge::route::ServiceOperation>(&route)) {
      to->service->run({to->operation, std::move(args), reply_to(pending)});
      return;
    }
    // A handler that declines the name has released its reply unsent.
    if (!app.command_handler || !app.command_handler({name, std::move(args), reply_to(pending)})) {
      reply_to(pending).reply_error(commands::command_not_found_text(name));
    }
  } catch (const std::bad_alloc&) {
    if (!pending->answered()) reply_to(pending).reply_error("Command " + name + std::string(kOutOfMemory));
  }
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
  if (const auto* refusal = std::get_if<bridge::route::Refusal>(&route)) {
    reply_to(pending).reply_error(refusal->text);
  } else if (const auto* missing = std::get_if<bridge::route::NotFound>(&route)) {
    reply_to(pending).reply_error(missing->text);
  } else {
    run_call(route, name, message, window, pending);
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
