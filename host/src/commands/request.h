// A page command as the bridge hands it over: its name, its arguments and its
// one-shot reply, with the readers and writers of their JSON. No web view
// here, and nothing of the dispatch table.
#pragma once

#include "base/result.h"
#include "commands/json_string.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::commands {

// The named arguments as a JSON value (the page always sends an object), or
// raw bytes, which carry no named arguments.
using CommandPayload = std::variant<nlohmann::ordered_json, std::vector<std::uint8_t>>;

struct CommandReplyValue {
  bool ok;
  // ok: the JSON text of the result. Otherwise a JSON string holding the
  // error text.
  std::string json;
};

// Accepts one reply. Move-only; released unanswered it sends nothing, and
// the bridge answers for it. The sink says whether it delivered the reply:
// one that could not (memory ran out while it converted a large reply) stays
// the reply's, so that an error can still be sent in its place.
class CommandReply {
 public:
  using Sink = std::function<bool(CommandReplyValue)>;

  CommandReply() = default;
  explicit CommandReply(Sink sink) : sink_(std::move(sink)) {}
  // A sink that always delivers.
  template <class F>
    requires std::is_void_v<std::invoke_result_t<F&, CommandReplyValue>>
  explicit CommandReply(F sink)
      : sink_([sink = std::move(sink)](CommandReplyValue value) mutable {
          sink(std::move(value));
          return true;
        }) {}
  CommandReply(CommandReply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  CommandReply& operator=(CommandReply&& other) noexcept {
    sink_ = std::exchange(other.sink_, nullptr);
    return *this;
  }
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;

  // Each returns true once the reply is delivered, and is then done. False
  // when it sent nothing: the reply was sent before, or it could not be
  // delivered (the reply is then still pending). What throws on the way
  // (std::bad_alloc) leaves it pending too.
  bool reply_ok(std::string json_text);
  bool reply_error(std::string_view text);
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

struct CommandRequest {
  std::string name;
  CommandPayload payload;
  CommandReply reply;
};

// The named string argument `key` of `command`, inside the payload (a whole
// file's text is not copied), or the argument error ("invalid args `path`
// for command `read_file`: ...").
Result<const std::string*> string_argument(std::string_view command, const CommandPayload& payload,
                                           std::string_view key);

}  // namespace orvane::commands
