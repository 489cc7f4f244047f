// The eleven permission manifests of this program, built from plain tables.
#pragma once

#include <span>
#include <string_view>

#include "access/permissions.h"

namespace orvane::access {

// A rule that does not follow the allow-/deny- pattern of its command.
struct RuleData {
  std::string_view identifier;
  std::span<const std::string_view> allowed;
  std::span<const std::string_view> denied;
};

// One manifest as data: every command gets an allow- and a deny- rule, the
// irregular rules are listed apart, and the default set keeps its order.
struct ManifestData {
  std::string_view key;
  std::span<const std::string_view> commands;  // byte order
  std::span<const RuleData> irregular_rules;
  std::span<const std::string_view> default_set;  // stored order
};

// The eleven manifests in the order they are built: "core" to "dialog".
std::span<const ManifestData> manifest_data();

PermissionManifest build_manifest(const ManifestData& data);

// All eleven, each complete before it is inserted.
Catalogue build_catalogue();

}  // namespace orvane::access
