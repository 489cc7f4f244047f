// The shell's own services. The page never calls them, so all but the app
// service answer nothing; the app service reports the package's name and
// version and the configuration's identifier.
#pragma once

#include "bridge/services.h"
#include "context/context_config.h"
#include "context/package_details.h"

#include <string_view>
#include <vector>

namespace orvane::bridge {

inline constexpr std::string_view app_service_name = "app";

// The names of the shell's own services, in the order the shell adds them; no
// other service may take one.
inline constexpr std::string_view shell_service_names[] = {"path", "event",     "window", "webview",
                                                           "app",  "resources", "image",  "menu"};

Service app_service(const context::PackageDetails& package, const context::ContextConfig& config);

// One service for each of shell_service_names, in that order.
std::vector<Service> shell_services(const context::PackageDetails& package, const context::ContextConfig& config);

}  // namespace orvane::bridge
