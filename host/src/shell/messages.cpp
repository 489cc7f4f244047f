// The bridge's native end. A call from the page is a request of the page's
// own scheme (a POST to the call address, bridge.js): its body is one line
// of JSON naming the call (key, name, origin), then the arguments' JSON. It
// is routed by the bridge, and its one answer is the response: status 200
// with the result's JSON (203 with the text itself, for a result that is a
// long text), or 422 with the error's JSON. A whole file's text
// crosses as bytes both ways: the reply's text is handed to WebKit as it is,
// a long one in pieces that the page asks for one by one (each after the
// first with status 206), and the arguments are read into one buffer, long
// ones from several requests. No string of the call is converted to
// JavaScriptCore's strings in this process, and WebKit never holds a whole
// text in one message: its allocators end the process instead of failing.
#include "bridge/reply_pieces.h"
#include "bridge/routing.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "commands/json_string.h"
#include "shell/internal.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>

namespace orvane::shell {
namespace {

constexpr std::string_view kOutOfMemory = ": out of memory";
constexpr guint kResult = SOUP_STATUS_OK;
// A result that is a long text, as the text itself: the page then takes it
// as it reads it, with no JSON to parse (for a whole file, as long as the
// reading).
constexpr guint kText = SOUP_STATUS_NON_AUTHORITATIVE;
constexpr guint kError = SOUP_STATUS_UNPROCESSABLE_ENTITY;
// The head names the call; no honest one comes near this.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr gsize kReadChunk = 1 << 20;
// What WebKit's allocator may take to stream a large reply, beyond its
// text: with 32 MB to spare under RLIMIT_AS it still ended the process now
// and then. A short reply needs no probe.
constexpr double kReplyRoom = 64e6;
constexpr std::size_t kLargeReply = 1 << 20;
// A piece of a long reply, after the first.
constexpr guint kPiece = SOUP_STATUS_PARTIAL_CONTENT;
// A call's body as far as it has been read: its head, and the arguments'
// first bytes that came with it.
struct CallBody {
  std::string head;
  std::string args;
  bool has_args = false;  // a line break ended the head
};

// Arguments too long for one request come in pieces (bridge.js): every
// piece names its upload, all but the last say there is more, and each
// carries the length of the whole in UTF-16 units, at least its bytes.
struct Piece {
  std::uint64_t upload = 0;  // 0: the call came whole
  bool more = false;
  double units = 0;
};

Piece piece_of(const nlohmann::ordered_json& head) {
  Piece piece;
  const auto upload = head.find("upload");
  if (upload == head.end() || !upload->is_number_unsigned()) return piece;
  piece.upload = upload->get<std::uint64_t>();
  const auto more = head.find("more");
  piece.more = more != head.end() && more->is_boolean() && more->get<bool>();
  const auto units = head.find("units");
  if (units != head.end() && units->is_number()) piece.units = units->get<double>();
  return piece;
}

// Reads the head, up to its line break. False when the body has none, or
// when the head is too long to be one (the call is then held unanswered).
bool read_head(GInputStream* stream, CallBody& body) {
  char buffer[4096];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n < 0) return false;
    if (n == 0) return !body.head.empty();  // a head alone: no arguments
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const std::size_t end = chunk.find('\n');
    body.head.append(chunk.substr(0, end));
    if (body.head.size() > kMaxHead) return false;
    if (end != std::string_view::npos) {
      body.args.assign(chunk.substr(end + 1));
      body.has_args = true;
      return true;
    }
  }
}

// Reads the rest of the arguments into their buffer. Throws std::bad_alloc
// when memory runs out; false on a read error. Each read goes beside the
// buffer first: read into the buffer's own spare room, it would have to grow
// the buffer ahead of the last read, to twice the text that was reserved.
bool read_arguments(GInputStream* stream, std::string& args) {
  const std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  for (;;) {
    const gssize n = g_input_stream_read(stream, chunk.get(), kReadChunk, nullptr, nullptr);
    if (n <= 0) return n == 0;
    args.append(chunk.get(), static_cast<std::size_t>(n));
  }
}

// Makes room for the whole of arguments that come in pieces, once the first
// is in: `units` UTF-16 units, at as many bytes a unit as the first piece
// took, and a little more. Room for the units alone would grow to twice the
// text on the way where they take more bytes than one.
void reserve_for_whole(std::string& args, double units) {
  std::size_t first_units = 0;
  for (const char c : args) {
    const auto byte = static_cast<unsigned char>(c);
    first_units += (byte & 0xC0) != 0x80;
    first_units += byte >= 0xF0;  // a character beyond the first plane: a pair of units
  }
  if (first_units == 0) return;
  const double bytes = units * static_cast<double>(args.size()) / static_cast<double>(first_units) * 1.02;
  if (bytes > static_cast<double>(args.capacity()) && bytes < 0x1p40) args.reserve(static_cast<std::size_t>(bytes));
}

std::string string_member(const nlohmann::ordered_json& head, const char* name) {
  const auto found = head.find(name);
  return found != head.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whether `size` bytes could be had now; given back at once. A large
// conversion asks first, so that running out of memory is an error reply.
bool room_for(double size) {
  if (!(size < 0x1p62)) return false;
  void* probe = ::operator new(static_cast<std::size_t>(size), std::nothrow);
  ::operator delete(probe);
  return probe != nullptr;
}

void delete_text(gpointer text) { delete static_cast<std::string*>(text); }

// The end of the piece of the reply `text` that starts at `from`.
std::size_t piece_end(GBytes* text, std::size_t from) {
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(text, &size));
  return bridge::piece_end(std::string_view(bytes, size), from);
}

// Whether the JSON string's text begins with U+FEFF, as it is or escaped.
bool begins_with_byte_order_mark(std::string_view json) {
  if (json.substr(1).starts_with(bridge::kByteOrderMark)) return true;
  const std::string_view escape = json.substr(1, 6);
  return escape.size() == 6 && escape.substr(0, 2) == "\\u" && g_ascii_strncasecmp(escape.data() + 2, "feff", 4) == 0;
}

// A memory stream that gives at most kShortRead bytes a read. WebKit reads 8 KiB
// at a time and sends each read to the page's process as one message; one
// of more than a page goes through shared memory made for it alone, and
// pieces that fit in a page took half the time (bench/webview_bridge_bench.cpp).
constexpr gsize kShortRead = 3800;

struct ShortReadStream {
  GMemoryInputStream parent;
};
struct ShortReadStreamClass {
  GMemoryInputStreamClass parent_class;
};
G_DEFINE_TYPE(ShortReadStream, short_read_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize short_read_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  return G_INPUT_STREAM_CLASS(short_read_stream_parent_class)
      ->read_fn(stream, buffer, std::min(count, kShortRead), cancellable, error);
}
void short_read_stream_class_init(ShortReadStreamClass* klass) { G_INPUT_STREAM_CLASS(klass)->read_fn = short_read_stream_read; }
void short_read_stream_init(ShortReadStream*) {}

GInputStream* short_read_stream_new(GBytes* bytes) {
  auto* stream = G_INPUT_STREAM(g_object_new(short_read_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  return stream;
}

// The one reply of a call, delivered only while the load that made the call
// is still the window's page. A call left unanswered when the last reply
// goes fails in the page ("the host gave no answer").
class PendingReply {
 public:
  PendingReply(WebKitURISchemeRequest* request, WindowState* window, std::string name)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), window_(window), load_(window->load),
        name_(std::move(name)) {}
  ~PendingReply() {
    if (!answered_) finish_unanswered(request_);
    g_object_unref(request_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  bool answered() const { return answered_; }

  // False, sending nothing, when memory ran out on the way: an error reply
  // can then be made instead.
  bool send(commands::CommandReplyValue value) {
    if (answered_) return false;
    if (window_->load != load_) {  // the page was loaded again meanwhile
      finish_unanswered(request_);
      return answered_ = true;
    }
    guint status = value.ok ? kResult : kError;
    if (value.json.size() >= kLargeReply) {
      // In its own buffer. A text that has no UTF-8 (a lone surrogate) stays
      // JSON, as does one that begins with a byte order mark, which the
      // page's reading of a text would drop.
      if (value.ok && !begins_with_byte_order_mark(value.json) && commands::json_string_to_text(value.json)) {
        status = kText;
      }
      // WebKit reads the text where it is, in pieces; what it takes on the
      // way is refused up front when memory is short.
      if (!room_for(static_cast<double>(value.json.size()) + kReplyRoom)) return false;
    }
    try {
      // WebKit reads the text where it is, and it is freed when the last
      // piece has been read.
      auto* json = new std::string(std::move(value.json));
      const std::shared_ptr<GBytes> text(g_bytes_new_with_free_func(json->data(), json->size(), delete_text, json),
                                         g_bytes_unref);
      const std::size_t end = piece_end(text.get(), 0);
      std::uint64_t more = 0;
      if (end < json->size()) {
        more = ++window_->download_count;
        window_->downloads[more] = {name_, text, end};
      }
      finish(text.get(), 0, end, status, more);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return answered_ = true;
  }

  // The next piece of the long reply `id`. False, sending nothing and
  // dropping the rest, when memory ran out on the way.
  bool send_piece(std::uint64_t id) {
    if (answered_) return false;
    const auto found = window_->downloads.find(id);
    if (found == window_->downloads.end() || found->second.name != name_) {
      return send({false, commands::json_string("the rest of the reply to " + name_ + " is gone")});
    }
    WindowState::Download& download = found->second;
    const std::size_t end = piece_end(download.text.get(), download.from);
    if (!room_for(static_cast<double>(end - download.from) + kReplyRoom)) {
      window_->downloads.erase(found);
      return false;
    }
    try {
      const std::shared_ptr<GBytes> text = download.text;
      const std::size_t from = download.from;
      const bool last = end == g_bytes_get_size(text.get());
      if (last) {
        window_->downloads.erase(found);
      } else {
        download.from = end;
      }
      finish(text.get(), from, end, kPiece, last ? 0 : id);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return answered_ = true;
  }

  // Answers with the bytes [from, end) of text; `more` names the rest.
  void finish(GBytes* text, std::size_t from, std::size_t end, guint status, std::uint64_t more) {
    GBytes* bytes = g_bytes_new_from_bytes(text, from, end - from);
    GObjectPtr<GInputStream> stream(short_read_stream_new(bytes));
    g_bytes_unref(bytes);
    // No length: given one, WebKit takes room for the whole text at once,
    // which ended the process under RLIMIT_AS where the pieces fit.
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), -1));
    const char* type = status == kText || status == kPiece ? "text/plain; charset=utf-8" : "application/json";
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (more != 0) soup_message_headers_append(headers, "Orvane-More", std::to_string(more).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request_, response.get());
  }

  static void finish_unanswered(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "no answer");
    webkit_uri_scheme_request_finish_error(request, error);  // nothing happens if its page went
    g_error_free(error);
  }

 private:
  WebKitURISchemeRequest* request_;
  WindowState* window_;
  std::uint64_t load_;
  std::string name_;
  bool answered_ = false;
};

commands::CommandReply reply_to(const std::shared_ptr<PendingReply>& pending) {
  return commands::CommandReply([pending](commands::CommandReplyValue value) { return pending->send(std::move(value)); });
}

// Hands the call to its receiver. Memory running out on the way (the
// arguments, the command, its reply) is the call's error reply.
void run_call(const bridge::Route& route, const std::string& name, const Piece& piece, GInputStream* stream,
              CallBody& body, WindowState* window, const std::shared_ptr<PendingReply>& pending) {
  App::State& app = *window->app;
  try {
    try {
      bool found_none = false;  // this piece is the first
      if (piece.upload != 0) {
        // The pieces before this one, then this one; a piece is acknowledged
        // with null once it is in.
        auto found = window->uploads.find(piece.upload);
        found_none = found == window->uploads.end();
        std::string args;
        if (!found_none) {
          args = std::move(found->second);
          window->uploads.erase(found);
        }
        args.append(body.args);
        body.args = std::move(args);
      }
      if (body.has_args && !read_arguments(stream, body.args)) {
        reply_to(pending).reply_error("the arguments of " + name + " could not be read");
        return;
      }
      if (piece.more) {
        if (found_none) reserve_for_whole(body.args, piece.units);
        window->uploads[piece.upload] = std::move(body.args);
        reply_to(pending).reply_ok("null");
        return;
      }
    } catch (const std::bad_alloc&) {
      std::string().swap(body.args);
      if (piece.upload != 0) window->uploads.erase(piece.upload);
      reply_to(pending).reply_error("the arguments of " + name + std::string(kOutOfMemory));
      return;
    }
    // The window's own commands; a kept document is large and not parsed.
    if (std::holds_alternative<bridge::route::PageCommand>(route) && body.has_args) {
      commands::CommandReply answer = reply_to(pending);
      if (answer_window_command(window, name, body.args, answer)) return;
    }
    // No arguments at all: a command that reads none still answers.
    nlohmann::ordered_json args;
    try {
      args = body.has_args ? commands::parse_arguments_in_place(std::move(body.args)) : nlohmann::ordered_json::object();
    } catch (const std::bad_alloc&) {
      std::string().swap(body.args);
      reply_to(pending).reply_error("the arguments of " + name + std::string(kOutOfMemory));
      return;
    }
    std::string().swap(body.args);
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

// A call that gets no reply at all (no head, a wrong key): held until the
// page commits again, so that its promise stays pending.
void hold_unanswered(WebKitURISchemeRequest* request, WindowState* window) {
  window->unanswered.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

void handle_call(WebKitURISchemeRequest* request, WindowState* window) {
  App::State& app = *window->app;
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  CallBody body;
  if (!stream || !read_head(stream.get(), body)) return hold_unanswered(request, window);
  const nlohmann::ordered_json head = commands::parse_arguments(body.head);
  if (!head.is_object()) return hold_unanswered(request, window);
  const std::string name = string_member(head, "name");
  const std::string key = string_member(head, "key");
  const std::string origin = string_member(head, "origin");
  const char* uri = webkit_web_view_get_uri(window->window.view);
  const std::string address = uri ? uri : "";

  const bridge::Route route = bridge::route_call({name, key, origin, address, window->window.label, window->window.label},
                                                 app.key, app.authority, app.services);
  if (std::holds_alternative<bridge::route::Drop>(route)) return hold_unanswered(request, window);
  auto pending = std::make_shared<PendingReply>(request, window, name);
  if (const auto* refusal = std::get_if<bridge::route::Refusal>(&route)) {
    reply_to(pending).reply_error(refusal->text);
  } else if (const auto* missing = std::get_if<bridge::route::NotFound>(&route)) {
    reply_to(pending).reply_error(missing->text);
  } else if (head.contains("download")) {
    // The next piece of a long reply, named as its header named it; no
    // download is numbered 0.
    const std::string id = string_member(head, "download");
    std::uint64_t number = 0;
    if (std::from_chars(id.data(), id.data() + id.size(), number).ptr != id.data() + id.size()) number = 0;
    if (!pending->send_piece(number)) reply_to(pending).reply_error("the reply to " + name + std::string(kOutOfMemory));
  } else {
    run_call(route, name, piece_of(head), stream.get(), body, window, pending);
  }
}

}  // namespace

bool is_call_request(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  return method != nullptr && g_str_equal(method, "POST") && path != nullptr && g_str_equal(path, kCallPath);
}

void answer_call(WebKitURISchemeRequest* request, App::State& app) {
  WindowState* window = app.windows->find(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) return PendingReply::finish_unanswered(request);  // not one of our windows' pages
  handle_call(request, window);
}

void release_unanswered(WindowState* window) {
  for (WebKitURISchemeRequest* request : window->unanswered) g_object_unref(request);
  window->unanswered.clear();
}

void forget_calls_of_earlier_load(WindowState* window) {
  ++window->load;
  window->uploads.clear();
  window->downloads.clear();
  release_unanswered(window);
}

}  // namespace orvane::shell
