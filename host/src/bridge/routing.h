// Where one call from the page goes: the bridge's whole decision, made
// before anything runs. No web view here: the shell hands in what it knows
// of the call and carries out the answer.
#pragma once

#include "access/authority.h"
#include "bridge/launch_key.h"
#include "bridge/services.h"

#include <string>
#include <string_view>
#include <variant>

namespace orvane::bridge {

// A call as it reaches the host.
struct Call {
  std::string_view name;
  std::string_view key;           // as received
  std::string_view origin;        // the origin the bridge script saw
  std::string_view page_address;  // the web view's address when the call came
  std::string_view window_label;
  std::string_view webview_label;
};

namespace route {
// A wrong launch key: no reply, ever.
struct Drop {};
// Refused by the permission list: answered at once with this error text.
struct Refusal {
  std::string text;
};
// No receiver answers the name: answered at once with this error text.
struct NotFound {
  std::string text;
};
// To a service's operation.
struct ServiceOperation {
  const Service* service;
  std::string operation;
};
// To the page's own command handler.
struct PageCommand {};
}  // namespace route

using Route = std::variant<route::Drop, route::Refusal, route::NotFound, route::ServiceOperation, route::PageCommand>;

// A call is local when the script's origin is the page origin and the web
// view shows a page under it. The page's own commands then go to the command
// handler (which may still not know the name); a service's operation needs
// the permission list's admission first.
Route route_call(const Call& call, const LaunchKey& key, const access::LockedAccessAuthority& authority,
                 const ServiceList& services);

}  // namespace orvane::bridge
