// The page's own commands: the request value the bridge hands over, its
// one-shot reply, and the handler that answers read_file, write_file and
// app_info. No web view here.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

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
// the bridge answers for it.
class CommandReply {
 public:
  using Sink = std::function<void(CommandReplyValue)>;

  CommandReply() = default;
  explicit CommandReply(Sink sink) : sink_(std::move(sink)) {}
  CommandReply(CommandReply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  CommandReply& operator=(CommandReply&& other) noexcept {
    sink_ = std::exchange(other.sink_, nullptr);
    return *this;
  }
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;

  // Each returns false, sending nothing, once the reply has been sent.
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

// Runs read_file, write_file or app_info and replies exactly once, then
// returns true. Any other name: releases the request without a reply and
// returns false; the caller answers with command_not_found_text(name).
bool dispatch_command(CommandRequest request);

// "Command " + name + " not found".
std::string command_not_found_text(std::string_view name);

// The named string argument `key` of `command`, inside the payload (a whole
// file's text is not copied), or null with *error set to the argument error
// ("invalid args `path` for command `read_file`: ...").
const std::string* string_argument(std::string_view command, const CommandPayload& payload, std::string_view key,
                                   std::string* error);

// The JSON text of a string value; never throws on bad UTF-8.
std::string json_string(std::string_view text);

}  // namespace orvane
