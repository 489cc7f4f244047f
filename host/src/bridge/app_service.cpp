#include "bridge/app_service.h"

namespace orvane::bridge {

Service app_service(const context::PackageDetails& package, const context::ContextConfig& config) {
  // Answered from copies, so the service does not outlive what it reads.
  nlohmann::ordered_json name = package.name;
  nlohmann::ordered_json version = context::to_string(package.version);
  nlohmann::ordered_json identifier = config.identifier;
  return Service{
      .name = "app",
      .operations = {"identifier", "name", "version"},
      .run =
          [name, version, identifier](ServiceCall call) {
            const nlohmann::ordered_json& value = call.operation == "name"      ? name
                                                  : call.operation == "version" ? version
                                                                                : identifier;
            call.reply.reply_ok(value.dump());
          },
  };
}

std::vector<Service> shell_services(const context::PackageDetails& package, const context::ContextConfig& config) {
  std::vector<Service> services;
  for (const char* name : {"path", "event", "window", "webview"}) services.push_back(Service{.name = name});
  services.push_back(app_service(package, config));
  for (const char* name : {"resources", "image", "menu"}) services.push_back(Service{.name = name});
  return services;
}

}  // namespace orvane::bridge
