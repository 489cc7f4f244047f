/*
 * Delivers a command's reply at most once through its sink and reads a named string argument out
 * of a payload. Each reply method clears the sink only after the sink reports delivery, so a
 * refusal or a throw leaves the reply pending for another send. Argument errors name the value's
 * JSON type.
 */
#include "commands/request.h"

namespace orvane::commands {
namespace {

// How a value that is not a string is named in the argument error.
std::string describe(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  // Scalars are shown by their JSON text, e.g. a boolean true becomes "boolean `true`".
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "boolean `" + value.dump() + "`";
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Type::number_float:
      return "floating point `" + value.dump() + "`";
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::string:
      return "string " + value.dump();
    case Type::binary:
      return "byte array";
    case Type::discarded:
      break;
  }
  return "unknown value";
}

}  // namespace

bool CommandReply::reply_ok(std::string json_text) {
  if (!sink_) return false;
  if (!sink_(CommandReplyValue{true, std::move(json_text)})) return false;
  sink_ = nullptr;
  return true;
}

bool CommandReply::reply_error(std::string_view text) {
  if (!sink_) return false;
  // The error text is escaped into a JSON string first: "out of memory" reaches the sink as "\"out
  // of memory\"".
  if (!sink_(CommandReplyValue{false, json_string(text)})) return false;
  sink_ = nullptr;
  return true;
}

Result<const std::string*> string_argument(std::string_view command, const CommandPayload& payload,
                                           std::string_view key) {
  const std::string cmd(command), k(key);
  std::string reason;
  // A bytes payload has no named keys, so any key is refused.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    reason = "command " + cmd + " expected a value for key " + k + " but the IPC call used a bytes payload";
  } else {
    const auto& json = std::get<nlohmann::ordered_json>(payload);
    auto member = json.find(k);  // end() for anything but an object
    if (member == json.end()) {
      reason = "command " + cmd + " missing required key " + k;
    } else if (!member->is_string()) {
      reason = "invalid type: " + describe(*member) + ", expected a string";
    } else {
      // The pointer points into the payload, so it is good only while the payload lives.
      return member->get_ptr<const std::string*>();
    }
  }
  // For example, a missing `path` for `read_file` gives "invalid args `path` for command
  // `read_file`: command read_file missing required key path".
  return Error{"invalid args `" + k + "` for command `" + cmd + "`: " + reason};
}

}  // namespace orvane::commands
