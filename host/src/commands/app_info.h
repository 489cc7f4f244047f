// The build's product identity, which the page asks for once at start.
#pragma once

#include "commands/request.h"

#include <string>

namespace orvane::commands {

struct AppInfo {
  std::string edition;
  std::string name;
  std::string slug;
  bool hasCodingTools;
  bool bibleProminent;
};

// This build's identity, made afresh for every request.
AppInfo this_app_info();

// Compact JSON with the five members in the order above, no final line break.
std::string encode_app_info(AppInfo info);

// The command: any payload -> AppInfo.
void app_info(CommandReply& reply);

}  // namespace orvane::commands
