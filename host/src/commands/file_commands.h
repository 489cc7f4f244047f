// Whole-file access for the paths the user picked in the native pickers. The
// path goes to the system as sent: no check, normalisation or confinement.
#pragma once

#include "commands/request.h"

#include <string>
#include <string_view>

namespace orvane::commands {

// The whole file, valid UTF-8, or the reason why not.
Result<std::string> read_text_file(const std::string& path);

// Leaves exactly `contents` under the path, or returns why not. A regular
// file (or a new one) is replaced whole through a temporary file beside it,
// so a failure leaves the old bytes as they were; anything else (a device, a
// pipe) is written in place.
Result<> write_text_file(const std::string& path, std::string_view contents);

// The commands: {path} -> the file's text; {path, contents} -> null.
void read_file(const CommandPayload& payload, CommandReply& reply);
void write_file(const CommandPayload& payload, CommandReply& reply);

}  // namespace orvane::commands
