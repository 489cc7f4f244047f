/*
 * Builds the shell's services: an app service that copies the package's name and version and the
 * configuration's identifier into JSON values and replies to each call with one of them as JSON
 * text, and a service with only a name for each other shell name.
 */
#include "bridge/app_service.h"

namespace orvane::bridge {

Service app_service(const context::PackageDetails& package, const context::ContextConfig& config) {
  // Answered from copies, so the service does not outlive what it reads.
  nlohmann::ordered_json name = package.name;
  nlohmann::ordered_json version = context::to_string(package.version);
  nlohmann::ordered_json identifier = config.identifier;
  return Service{
      .name = std::string(app_service_name),
      .operations = {"identifier", "name", "version"},
      .run =
          [name, version, identifier](ServiceCall call) {
            // An operation other than "name" or "version" gets the identifier.
            const nlohmann::ordered_json& value = call.operation == "name"      ? name
                                                  : call.operation == "version" ? version
                                                                                : identifier;
            call.reply.reply_ok(value.dump());
          },
  };
}

std::vector<Service> shell_services(const context::PackageDetails& package, const context::ContextConfig& config) {
  std::vector<Service> services;
  for (std::string_view name : shell_service_names) {
    // Only the app service gets a run function; the others are given just their name.
    services.push_back(name == app_service_name ? app_service(package, config) : Service{.name = std::string(name)});
  }
  return services;
}

}  // namespace orvane::bridge
