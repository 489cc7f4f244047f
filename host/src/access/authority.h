// The run-time holder of the catalogue and the grant, and the check that the
// command bridge makes for every command the page sends.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/grant.h"
#include "access/permissions.h"

namespace orvane::access {

// Where a request comes from: a page served from the embedded assets, or a
// remote page with its address.
struct LocalOrigin {};
struct RemoteOrigin {
  std::string address;
};
using Origin = std::variant<LocalOrigin, RemoteOrigin>;

class AccessAuthority {
 public:
  AccessAuthority() = default;  // empty: refuses everything
  AccessAuthority(Catalogue catalogue, PermissionGrant grant);

  // The grant entries that admit the request (copies), or nothing when it is
  // refused. A denied key refuses the command whatever the request.
  std::optional<std::vector<GrantedCommand>> resolve_access(std::string_view command,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const Origin& origin) const;

  bool app_command_switch() const { return grant_.app_command_switch; }
  const Catalogue& catalogue() const { return catalogue_; }
  const CommandMap& allowed_commands() const { return grant_.allowed; }
  const CommandMap& denied_commands() const { return grant_.denied; }
  const std::map<std::uint64_t, ScopeRecord>& command_scopes() const { return grant_.command_scopes; }
  const TextMap<ScopeRecord>& global_scopes() const { return grant_.global_scopes; }

 private:
  Catalogue catalogue_;
  PermissionGrant grant_;
};

// The error text a refused request is answered with.
std::string refusal_text(std::string_view command);

// What the bridge learns about one request under the lock.
struct AccessAnswer {
  std::optional<std::vector<GrantedCommand>> entries;
  bool app_command_switch = false;
};

// The authority as the shell keeps it while running: one lock, held only for
// the look-ups of one check.
class LockedAccessAuthority {
 public:
  explicit LockedAccessAuthority(AccessAuthority authority) : authority_(std::move(authority)) {}

  AccessAnswer check(std::string_view command, std::string_view window_label, std::string_view webview_label,
                     const Origin& origin) const;

 private:
  mutable std::mutex lock_;
  AccessAuthority authority_;
};

}  // namespace orvane::access
