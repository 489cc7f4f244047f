// The access-control records: permission rules, sets of them, one manifest
// per shell module or service, and the catalogue that holds the manifests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::access {

// std::less<std::string> compares through char_traits<char>, which orders
// bytes as unsigned: "core" sorts before "core:app".
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;  // positive when present
  bool operator==(const PermissionRule&) const = default;
};

struct PermissionBundle {
  std::string identifier;
  std::string description;           // always present, here always empty
  std::vector<std::string> members;  // stored order, not sorted
  bool operator==(const PermissionBundle&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionBundle> default_set;
  TextMap<PermissionRule> permissions;
  TextMap<PermissionBundle> named_sets;
  std::optional<nlohmann::json> global_scope_schema;
  bool operator==(const PermissionManifest&) const = default;
};

// Manifest key ("core", "core:window", "dialog") to manifest.
using Catalogue = TextMap<PermissionManifest>;

inline constexpr std::string_view allow_prefix = "allow-";
inline constexpr std::string_view deny_prefix = "deny-";
inline constexpr std::string_view default_set_identifier = "default";

// "allow-" or "deny-" and the command with every '_' turned into '-'.
std::string permission_identifier(std::string_view prefix, std::string_view command);

// "core:window" and "default" give "core:window:default".
std::string qualified_identifier(std::string_view manifest_key, std::string_view identifier);

// "core:window" and "title" give "plugin:window|title"; "dialog" and "open"
// give "plugin:dialog|open".
std::string command_key(std::string_view manifest_key, std::string_view command);

}  // namespace orvane::access
