/*
 * Keeps services in a vector searched by name in order, replacing an entry of the same name in
 * place and otherwise appending.
 */
#include "bridge/services.h"

#include <algorithm>

namespace orvane::bridge {

bool Service::answers(std::string_view operation) const {
  // Exact string comparison; an empty operation matches only if the list holds an empty string.
  return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

void ServiceList::add(Service service) {
  for (Service& present : services_) {
    if (present.name == service.name) {
      present = std::move(service);
      return;
    }
  }
  services_.push_back(std::move(service));
}

const Service* ServiceList::find(std::string_view name) const {
  for (const Service& s : services_) {
    // The pointer is into the vector's storage, so an append by a later add may move it.
    if (s.name == name) return &s;
  }
  return nullptr;
}

void ServiceList::initialise_all() const {
  for (const Service& s : services_) {
    // A service with an empty initialise is skipped.
    if (s.initialise) s.initialise();
  }
}

std::vector<std::string> ServiceList::names() const {
  std::vector<std::string> out;
  for (const Service& s : services_) out.push_back(s.name);
  return out;
}

}  // namespace orvane::bridge
