/*
 * Builds the text keys that the access records use: permission identifiers from a prefix and a
 * command, identifiers qualified by their manifest key, and the "plugin:" key for a command.
 */
#include "access/permissions.h"

#include <algorithm>

namespace orvane::access {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id.append(command);
  // Only the command part is rewritten, so "allow-" and "set_title" give "allow-set-title".
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

std::string qualified_identifier(std::string_view manifest_key, std::string_view identifier) {
  std::string q(manifest_key);
  q += ':';
  q.append(identifier);
  return q;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  constexpr std::string_view core = "core:";
  // Only a leading "core:" is dropped; "core" alone stays "core".
  if (manifest_key.starts_with(core)) manifest_key.remove_prefix(core.size());
  std::string key = "plugin:";
  key.append(manifest_key);
  key += '|';
  key.append(command);
  return key;
}

}  // namespace orvane::access
