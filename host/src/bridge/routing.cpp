/*
 * Decides a page call's route: the launch key is checked first, then the caller is classed local
 * or remote, the access authority is asked once, and the name chooses between a service operation,
 * split out of a "plugin:" name, and the page's own command handler.
 */
#include "bridge/routing.h"

#include "base/page_origin.h"
#include "commands/dispatch.h"

namespace orvane::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

using base::page_origin;

bool is_local(const Call& call) {
  if (call.origin != page_origin) return false;
  const std::string_view address = call.page_address;
  return address.starts_with(page_origin) && address.size() > page_origin.size() &&
         address[page_origin.size()] == '/';
}

access::Origin origin_of(const Call& call) {
  if (is_local(call)) return access::LocalOrigin{};
  // A remote origin carries the page's whole address, not the origin the script reported.
  return access::RemoteOrigin{std::string(call.page_address)};
}

}  // namespace

Route route_call(const Call& call, const LaunchKey& key, const access::LockedAccessAuthority& authority,
                 const ServiceList& services) {
  // A wrong key gives Drop before any other field of the call is looked at.
  if (!key.matches(call.key)) return route::Drop{};
  const access::Origin origin = origin_of(call);
  const bool local = std::holds_alternative<access::LocalOrigin>(origin);
  const access::AccessAnswer answer = authority.check(call.name, call.window_label, call.webview_label, origin);

  if (call.name.starts_with(kPluginPrefix)) {
    // Service operations always need a list entry, whether the call is local or not.
    if (!answer.entries) return route::Refusal{access::refusal_text(call.name)};
    const std::string_view rest = call.name.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    const std::string_view service_name = rest.substr(0, bar);
    // Split at the first '|': "plugin:dialog|open" gives service "dialog" and operation "open";
    // with no bar the operation is empty.
    const std::string_view operation = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    const Service* service = services.find(service_name);
    if (service == nullptr || !service->answers(operation)) {
      // The error text names only the operation, so "plugin:window|title" gives "Command title not
      // found".
      return route::NotFound{commands::command_not_found_text(operation)};
    }
    return route::ServiceOperation{service, std::string(operation)};
  }
  // The application's own commands skip the list from its own page while the
  // grant's switch is off; anything else needs an entry.
  if ((local && !answer.app_command_switch) || answer.entries) return route::PageCommand{};
  return route::Refusal{access::refusal_text(call.name)};
}

}  // namespace orvane::bridge
