// The application's configuration: constants fixed when the program is built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/permissions.h"
#include "base/product.h"
#include "context/window_settings.h"

namespace orvane::context {

using access::TextMap;

// The product identity texts, as the build's project() gives them.
inline constexpr std::string_view product_name = base::product_name;
inline constexpr std::string_view product_version = base::product_version;
inline constexpr std::string_view bundle_identifier = base::product_identifier;

// A content-security policy: one policy text, or directive name to sources.
using Policy = std::variant<std::string, TextMap<std::vector<std::string>>>;

// Whether the asset handler may add its own sources to a directive of a
// present policy: the switch form allows every directive while it is off,
// the list form every directive it does not name.
struct PolicyModification {
  std::variant<bool, std::vector<std::string>> setting = false;
  bool allows(std::string_view directive) const;
  bool operator==(const PolicyModification&) const = default;
};

struct ScopeLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;
  bool operator==(const ScopeLists&) const = default;
};

struct FileScope {
  std::variant<std::vector<std::string>, ScopeLists> paths;  // one empty list here
  bool enabled = false;
  bool operator==(const FileScope&) const = default;
};

// The plain pattern, or the isolation pattern with its folder.
struct PagePattern {
  std::optional<std::string> isolation_folder;
  bool operator==(const PagePattern&) const = default;
};

// Recorded, not read while running: the asset server sends its own fixed
// headers with every response, the policy of tools/content-security-policy.txt
// among them, whatever these hold.
struct SecuritySettings {
  std::optional<Policy> content_security_policy;  // none here, though every response carries the fixed policy
  std::optional<Policy> second_policy;
  PolicyModification policy_modification;
  FileScope file_scope;
  PagePattern page_pattern;
  std::vector<nlohmann::json> inline_entries;
  std::optional<TextMap<std::string>> extra_headers;  // none: the asset server adds no headers of the config's
  bool freeze_prototype = false;                       // off; no start-up script looks at it
  bool operator==(const SecuritySettings&) const = default;
};

struct TrayIconSettings {
  std::optional<std::string> id;
  std::string icon_path;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  bool operator==(const TrayIconSettings&) const = default;
};

struct AppSection {
  std::vector<WindowSettings> windows;  // the shell creates one window per entry whose `create` is on
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  // Not read while running: because it is on, the context carries the two
  // global page scripts.
  bool global_page_scripts = true;
  bool operator==(const AppSection&) const = default;
};

struct RunnerCommand {
  std::string command;
  std::optional<std::string> working_folder;
  std::optional<std::vector<std::string>> arguments;
  bool operator==(const RunnerCommand&) const = default;
};

struct HookCommand {
  std::string script;
  std::optional<nlohmann::json> options;
  bool operator==(const HookCommand&) const = default;
};

struct PageUrl {
  std::string address;
  bool operator==(const PageUrl&) const = default;
};
struct PageFolder {
  std::string path;  // relative to host/
  bool operator==(const PageFolder&) const = default;
};
struct PageFiles {
  std::vector<std::string> paths;
  bool operator==(const PageFiles&) const = default;
};
// Where the page comes from. With a URL the shell takes it as the base of
// app-relative page addresses; otherwise its own asset scheme is the base.
using PageLocation = std::variant<PageUrl, PageFolder, PageFiles>;

struct BuildSection {
  std::optional<RunnerCommand> runner;
  std::optional<std::string> development_address;
  std::optional<PageLocation> page_location;
  std::optional<HookCommand> before_development;
  std::optional<HookCommand> before_build;
  std::optional<HookCommand> before_bundle;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> extra_watched_folders;
  bool operator==(const BuildSection&) const = default;
};

// How the installer provides the web-view runtime. Only the fixed-runtime
// form names a folder, relative to the program's own.
struct WebViewInstall {
  enum class Form { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, Skip, FixedRuntime };
  Form form = Form::DownloadBootstrapper;
  std::string fixed_runtime_path;  // empty unless the fixed-runtime form

  std::optional<std::string_view> fixed_runtime() const;
  bool operator==(const WebViewInstall&) const = default;
};

struct EveryPackageKind {
  bool operator==(const EveryPackageKind&) const = default;
};

struct BundleSection {
  std::variant<EveryPackageKind, std::vector<std::string>> package_kinds;
  std::optional<std::string> author;  // the default menu's single author when present
  std::optional<std::string> description;
  std::vector<std::string> icons;  // relative to host/
  std::optional<std::variant<std::vector<std::string>, TextMap<std::string>>> resources;
  std::optional<std::string> copyright;  // the default menu's copyright when present
  WebViewInstall webview_install;        // recorded, not read: the web view is the system's WebKitGTK
  bool operator==(const BundleSection&) const = default;
};

struct ContextConfig {
  std::optional<std::string> product_name;  // the shell reports the package details' name instead
  std::optional<std::string> version;       // and their version
  std::string identifier;                   // names the application's data folders
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  TextMap<nlohmann::json> plugins;  // each plug-in is initialised with its own entry
  bool operator==(const ContextConfig&) const = default;
};

struct IdentityTexts {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// This program's configuration, taking over the identity texts and the main
// window's record.
ContextConfig build_context_config(IdentityTexts identity, WindowSettings main_window);

// The web view's data folder: its own when the window names one, otherwise
// `user_data_folder` (the XDG data folder, ~/.local/share) joined with the
// identifier.
std::string webview_data_folder(const ContextConfig& config, const WindowSettings& window,
                                std::string_view user_data_folder);

}  // namespace orvane::context
