// The shell's own services. The page never calls them, so all but the app
// service answer nothing; the app service reports the package's name and
// version and the configuration's identifier.
#pragma once

#include "bridge/services.h"
#include "context/context_config.h"
#include "context/package_details.h"

#include <vector>

namespace orvane::bridge {

Service app_service(const context::PackageDetails& package, const context::ContextConfig& config);

// "path", "event", "window", "webview", "app", "resources", "image", "menu",
// in the order the shell adds them.
std::vector<Service> shell_services(const context::PackageDetails& package, const context::ContextConfig& config);

}  // namespace orvane::bridge
