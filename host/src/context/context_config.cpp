/*
 * Builds the program's configuration from its identity texts and main window record, with every
 * other section set to fixed values. It also answers three questions about the result: whether a
 * policy directive may be extended, which fixed-runtime folder applies, and where a window's web
 * view keeps its data.
 */
#include "context/context_config.h"

#include <algorithm>
#include <filesystem>

namespace orvane::context {

bool PolicyModification::allows(std::string_view directive) const {
  // In the bool form, false allows every directive and true allows none.
  if (const bool* off_switch = std::get_if<bool>(&setting)) return !*off_switch;
  const auto& named = std::get<std::vector<std::string>>(setting);
  // A directive is allowed only when the list does not name it, so an empty list allows every
  // directive.
  return std::find(named.begin(), named.end(), directive) == named.end();
}

std::optional<std::string_view> WebViewInstall::fixed_runtime() const {
  if (form != Form::FixedRuntime) return std::nullopt;
  return fixed_runtime_path;
}

ContextConfig build_context_config(IdentityTexts identity, WindowSettings main_window) {
  ContextConfig config;
  config.product_name = std::move(identity.product_name);
  config.version = std::move(identity.version);
  config.identifier = std::move(identity.identifier);

  config.app.windows.push_back(std::move(main_window));
  config.app.security.file_scope.paths = std::vector<std::string>{};
  config.app.global_page_scripts = true;

  config.build.page_location = PageFolder{"../src"};

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.webview_install = WebViewInstall{};
  return config;
}

std::string webview_data_folder(const ContextConfig& config, const WindowSettings& window,
                                std::string_view user_data_folder) {
  if (window.data_directory) return *window.data_directory;
  // std::filesystem::path joins without doubling the separator, so "/a" and "/a/" both give
  // "/a/<identifier>".
  return (std::filesystem::path(user_data_folder) / config.identifier).string();
}

}  // namespace orvane::context
