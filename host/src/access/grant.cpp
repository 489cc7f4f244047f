#include "access/grant.h"

#include <span>

namespace orvane::access {
namespace {

struct GrantedModule {
  std::string_view manifest_key;
  std::span<const std::string_view> commands;  // byte order
};

// Exactly the commands that the core default set and the dialog default set
// allow; nothing is denied.
constexpr std::string_view app[] = {
    "bundle_type",
    "identifier",
    "name",
    "register_listener",
    "remove_listener",
    "shell_version",
    "supports_multiple_windows",
    "version",
};
constexpr std::string_view dialog[] = {"message", "open", "save"};
constexpr std::string_view event[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view menu[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr std::string_view path[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view resources[] = {"close"};
constexpr std::string_view tray[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view webview[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
constexpr std::string_view window[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};

// In byte order of the keys: "plugin:app|" < "plugin:dialog|" < "plugin:event|" ...
constexpr GrantedModule granted[] = {
    {"core:app", app},           // 8
    {"dialog", dialog},          // 3
    {"core:event", event},       // 4
    {"core:image", image},       // 5
    {"core:menu", menu},         // 22
    {"core:path", path},         // 8
    {"core:resources", resources}, // 1
    {"core:tray", tray},         // 12
    {"core:webview", webview},   // 4
    {"core:window", window},     // 28
};

}  // namespace

std::vector<std::string> granted_command_keys() {
  std::vector<std::string> keys;
  for (const GrantedModule& m : granted) {
    for (std::string_view command : m.commands) keys.push_back(command_key(m.manifest_key, command));
  }
  return keys;
}

Result<PermissionGrant> build_permission_grant(std::string_view window_pattern) {
  Result<GlobPattern> pattern = GlobPattern::compile(window_pattern);
  if (!pattern) return pattern.error();
  const GrantedCommand entry{LocalExecution{}, {pattern.value()}, {}, std::nullopt};
  PermissionGrant grant;
  for (std::string& key : granted_command_keys()) grant.allowed.emplace(std::move(key), std::vector{entry});
  return grant;
}

}  // namespace orvane::access
