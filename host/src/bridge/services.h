// The shell's services as the bridge sees them: named receivers of
// "plugin:<service>|<operation>" calls, each answering a fixed set of
// operations. What an operation does is the service's own (shell/ for the
// dialogs); the list and its look-up are plain data.
#pragma once

#include "commands/request.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bridge {

// One admitted call of a service operation, with its one-shot reply.
struct ServiceCall {
  std::string operation;
  nlohmann::ordered_json args;  // the named arguments, an object
  commands::CommandReply reply;
};

struct Service {
  std::string name{};
  std::vector<std::string> operations{};  // exactly the operations it answers
  std::function<void(ServiceCall)> run{};  // called only with one of them
  std::function<void()> initialise{};      // may be empty
  std::string page_script{};               // put into every page load, when not empty

  bool answers(std::string_view operation) const;
};

// The services in the order they were added. A service added under a name
// the list holds replaces the earlier one, in its place.
class ServiceList {
 public:
  void add(Service service);
  const Service* find(std::string_view name) const;
  // Gives every service its initialisation call, in list order.
  void initialise_all() const;
  std::vector<std::string> names() const;

 private:
  std::vector<Service> services_;
};

}  // namespace orvane::bridge
