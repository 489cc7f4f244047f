/*
 * Routes a page command by its exact name to the handler that replies for it; any other name
 * returns false so the caller can answer with command_not_found_text.
 */
#include "commands/dispatch.h"

#include "commands/app_info.h"
#include "commands/file_commands.h"

namespace orvane::commands {

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(CommandRequest request) {
  // Exact bytes: no case folding, trimming or prefixes.
  if (request.name == "read_file") {
    read_file(request.payload, request.reply);
  } else if (request.name == "write_file") {
    write_file(request.payload, request.reply);
  } else if (request.name == "app_info") {
    app_info(request.reply);
  } else {
    // Nothing was sent here, so the caller still owes the page an answer.
    return false;
  }
  return true;
}

}  // namespace orvane::commands
