// The host's one entry point for the page's own commands: read_file,
// write_file and app_info.
#pragma once

#include "commands/request.h"

#include <string>
#include <string_view>

namespace orvane::commands {

// Runs read_file, write_file or app_info and replies exactly once, then
// returns true. Any other name: releases the request without a reply and
// returns false; the caller answers with command_not_found_text(name).
bool dispatch_command(CommandRequest request);

// "Command " + name + " not found".
std::string command_not_found_text(std::string_view name);

}  // namespace orvane::commands
