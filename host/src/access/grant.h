// The resolved command grant: which commands the page may call, and under
// which conditions each may run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/patterns.h"
#include "access/permissions.h"
#include "base/page_origin.h"
#include "base/result.h"

namespace orvane::access {

// Where a command may come from: the program's own embedded page, or a remote
// page whose address matches the pattern.
struct LocalExecution {
  bool operator==(const LocalExecution&) const = default;
};
struct RemoteExecution {
  UrlPattern url;
  bool operator==(const RemoteExecution&) const = default;
};
using ExecutionContext = std::variant<LocalExecution, RemoteExecution>;

struct GrantedCommand {
  ExecutionContext context;
  std::vector<GlobPattern> windows;   // window label patterns
  std::vector<GlobPattern> webviews;  // web-view label patterns
  std::optional<std::uint64_t> scope_id;
  bool operator==(const GrantedCommand&) const = default;
};

// Command key ("plugin:window|title") to the conditions under which it may run.
using CommandMap = TextMap<std::vector<GrantedCommand>>;

// Allowed and denied values of a command's scope, read by the operation itself.
struct ScopeRecord {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool operator==(const ScopeRecord&) const = default;
};

struct PermissionGrant {
  CommandMap allowed;
  CommandMap denied;
  std::map<std::uint64_t, ScopeRecord> command_scopes;
  TextMap<ScopeRecord> global_scopes;
  // Off: the application's own commands from its own page skip the grant.
  bool app_command_switch = false;
  bool operator==(const PermissionGrant&) const = default;
};

// The grant's command keys in byte order, "plugin:app|bundle_type" to
// "plugin:window|title": what the core's and the dialog service's default sets
// allow, resolved through the manifests. Fails for a set member that names no
// rule or manifest.
Result<std::vector<std::string>> granted_command_keys();

// This program's grant: every key once, local, for windows matching
// `window_pattern` (by default the main window alone). Fails when that
// pattern does not compile, or the keys cannot be resolved.
Result<PermissionGrant> build_permission_grant(std::string_view window_pattern = base::main_window_label);

}  // namespace orvane::access
