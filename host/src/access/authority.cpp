/*
 * Decides whether a command request from the page is admitted. resolve_access checks the denied
 * map first, then the allowed map. From the allowed map it keeps each entry whose execution
 * context fits the request's origin and whose web-view or window patterns fit one of the labels.
 * LockedAccessAuthority wraps one authority behind a mutex, so the admitted entries and the app
 * command switch are read under one hold.
 */
#include "access/authority.h"

#include <algorithm>

namespace orvane::access {
namespace {

// A local context fits only a local origin. Any other context is read as a remote one and fits
// only a remote origin whose address its URL pattern accepts.
bool origin_matches(const ExecutionContext& context, const Origin& origin) {
  if (std::holds_alternative<LocalExecution>(context)) return std::holds_alternative<LocalOrigin>(origin);
  const auto* remote = std::get_if<RemoteOrigin>(&origin);
  return remote != nullptr && std::get<RemoteExecution>(context).url.matches(remote->address);
}

// An empty pattern list matches no label, so an entry with no web-view patterns can admit only
// through its window patterns.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

}  // namespace

AccessAuthority::AccessAuthority(Catalogue catalogue, PermissionGrant grant)
    : catalogue_(std::move(catalogue)), grant_(std::move(grant)) {}

std::optional<std::vector<GrantedCommand>> AccessAuthority::resolve_access(std::string_view command,
                                                                           std::string_view window_label,
                                                                           std::string_view webview_label,
                                                                           const Origin& origin) const {
  // The denied map is checked by key alone. Its entries' conditions are not consulted, so a denied
  // key refuses even when an allowed entry would admit the request.
  if (grant_.denied.contains(command)) return std::nullopt;
  auto it = grant_.allowed.find(command);
  if (it == grant_.allowed.end()) return std::nullopt;

  std::vector<GrantedCommand> admitted;
  // An entry is kept if the web-view label or the window label matches, on top of the origin
  // check.
  for (const GrantedCommand& entry : it->second) {
    if (origin_matches(entry.context, origin) &&
        (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label))) {
      admitted.push_back(entry);
    }
  }
  // A command that is allowed but has no admitting entry is refused the same way as an unknown
  // one, so callers never see an empty vector.
  if (admitted.empty()) return std::nullopt;
  return admitted;
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command);
  text += " not allowed by ACL";
  return text;
}

AccessAnswer LockedAccessAuthority::check(std::string_view command, std::string_view window_label,
                                          std::string_view webview_label, const Origin& origin) const {
  std::lock_guard<std::mutex> hold(lock_);
  return {authority_.resolve_access(command, window_label, webview_label, origin),
          authority_.app_command_switch()};
}

}  // namespace orvane::access
