/*
 * Holds the permission manifests of the shell modules and the dialog service as constant tables
 * and expands them into rule maps. Each table entry ties together, by spans, a command list in
 * byte order, the rules that break the allow-/deny- naming, and a default set in fixed order, so
 * every array it points at needs static storage. build_manifest turns one entry into a
 * PermissionManifest, and build_catalogue does so for all eleven, keyed by manifest key.
 * manifest_data exposes the raw table, which the grant code walks to resolve default sets into
 * command keys without building any rules.
 */
#include "access/manifests.h"

#include <string>

namespace orvane::access {
namespace {

// core: no rules of its own; its default set names the nine module sets.
constexpr std::string_view core_default[] = {
    "core:path:default",      // 1
    "core:event:default",     // 2
    "core:window:default",    // 3
    "core:webview:default",   // 4
    "core:app:default",       // 5
    "core:image:default",     // 6
    "core:resources:default", // 7
    "core:menu:default",      // 8
    "core:tray:default",      // 9
};

// core:app
constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "shell_version",
    "supports_multiple_windows",
    "version",
};
// A default set names rule identifiers of its own manifest, not commands. The grant code matches
// each one against the generated allow- identifiers, so "allow-bundle-type" resolves to
// `bundle_type` and yields "plugin:app|bundle_type". The stored order differs from the commands'
// byte order. The trailing numbers only count members: eight here, seven fewer than the app
// commands.
constexpr std::string_view app_default[] = {
    "allow-version",           // 1
    "allow-name",              // 2
    "allow-shell-version",     // 3
    "allow-identifier",        // 4
    "allow-bundle-type",       // 5
    "allow-register-listener", // 6
    "allow-remove-listener",   // 7
    "allow-supports-multiple-windows", // 8
};

// core:event
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view event_default[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// core:image
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_default[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                              "allow-size"};

// core:menu
constexpr std::string_view menu_commands[] = {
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
// Holds an allow- rule for every one of the 22 menu commands, as the event, image, path, resources
// and tray sets do for theirs; only the order differs from the command list.
constexpr std::string_view menu_default[] = {
    "allow-new",                           // 1
    "allow-append",                        // 2
    "allow-prepend",                       // 3
    "allow-insert",                        // 4
    "allow-remove",                        // 5
    "allow-remove-at",                     // 6
    "allow-items",                         // 7
    "allow-get",                           // 8
    "allow-popup",                         // 9
    "allow-create-default",                // 10
    "allow-set-as-app-menu",               // 11
    "allow-set-as-window-menu",            // 12
    "allow-text",                          // 13
    "allow-set-text",                      // 14
    "allow-is-enabled",                    // 15
    "allow-set-enabled",                   // 16
    "allow-set-accelerator",               // 17
    "allow-set-as-windows-menu-for-nsapp", // 18
    "allow-set-as-help-menu-for-nsapp",    // 19
    "allow-is-checked",                    // 20
    "allow-set-checked",                   // 21
    "allow-set-icon",                      // 22
};

// core:path
constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view path_default[] = {
    "allow-resolve-directory", // 1
    "allow-resolve",           // 2
    "allow-normalize",         // 3
    "allow-join",              // 4
    "allow-dirname",           // 5
    "allow-extname",           // 6
    "allow-basename",          // 7
    "allow-is-absolute",       // 8
};

// core:resources
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_default[] = {"allow-close"};

// core:tray
constexpr std::string_view tray_commands[] = {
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
constexpr std::string_view tray_default[] = {
    "allow-new",                         // 1
    "allow-get-by-id",                   // 2
    "allow-remove-by-id",                // 3
    "allow-set-icon",                    // 4
    "allow-set-menu",                    // 5
    "allow-set-tooltip",                 // 6
    "allow-set-title",                   // 7
    "allow-set-visible",                 // 8
    "allow-set-temp-dir-path",           // 9
    "allow-set-icon-as-template",        // 10
    "allow-set-icon-with-as-template",   // 11
    "allow-set-show-menu-on-left-click", // 12
};

// core:webview
constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Only four of the eighteen webview commands are members, so a command such as `create_webview` is
// not among the keys granted_command_keys returns.
constexpr std::string_view webview_default[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools",
};

// core:window
constexpr std::string_view window_commands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
    "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
    "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};
// Twenty-eight of the 78 window commands, and no set_ command is among them.
constexpr std::string_view window_default[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
    "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
    "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
    "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize",
};

// dialog: the page's question and confirmation are message boxes, so their
// rules govern `message`; no command is named "ask" or "confirm".
constexpr std::string_view dialog_commands[] = {"message", "open", "save"};
// The irregular rules' spans point at this array, so it needs static storage of its own; all four
// rules below share it.
constexpr std::string_view message_command[] = {"message"};
// These are inserted after the generated rules, so an identifier equal to a generated one would
// replace it through insert_or_assign. None collide here, giving 3 × 2 + 4 = 10 dialog rules.
// Allow rules fill only `allowed` and deny rules only `denied`.
constexpr RuleData dialog_irregular[] = {
    {"allow-ask", message_command, {}},
    {"allow-confirm", message_command, {}},
    {"deny-ask", {}, message_command},
    {"deny-confirm", {}, message_command},
};
// Names only generated rules: allow-ask and allow-confirm are not members, though allow-message
// already covers their one command, `message`.
constexpr std::string_view dialog_default[] = {"allow-message", "allow-save", "allow-open"};

// The keys are in byte order as well as build order. "core" has no commands or rules, only a
// default set whose members the grant code splits at their last colon into a manifest key. `{}`
// gives an empty span for manifests without irregular rules.
constexpr ManifestData manifests[] = {
    {"core", {}, {}, core_default},
    {"core:app", app_commands, {}, app_default},
    {"core:event", event_commands, {}, event_default},
    {"core:image", image_commands, {}, image_default},
    {"core:menu", menu_commands, {}, menu_default},
    {"core:path", path_commands, {}, path_default},
    {"core:resources", resources_commands, {}, resources_default},
    {"core:tray", tray_commands, {}, tray_default},
    {"core:webview", webview_commands, {}, webview_default},
    {"core:window", window_commands, {}, window_default},
    {"dialog", dialog_commands, dialog_irregular, dialog_default},
};

// Copies each view into an owned string, keeping order, so the built rules and sets own their
// text.
std::vector<std::string> texts(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

// Sets only the identifier and the two command lists; every other field of the rule keeps its
// default.
PermissionRule rule(std::string_view identifier, std::span<const std::string_view> allowed,
                    std::span<const std::string_view> denied) {
  PermissionRule r;
  r.identifier = std::string(identifier);
  r.allowed_commands = texts(allowed);
  r.denied_commands = texts(denied);
  return r;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run and needs no catalogue
// built first.
std::span<const ManifestData> manifest_data() { return manifests; }

// With n commands and k irregular rules a manifest gets 2n + k rules when no identifier repeats;
// core:window's 78 commands give 156. The default set becomes a bundle named
// default_set_identifier, with an empty description and its members in table order.
PermissionManifest build_manifest(const ManifestData& data) {
  PermissionManifest manifest;
  manifest.default_set = PermissionBundle{std::string(default_set_identifier), "", texts(data.default_set)};
  auto add = [&](PermissionRule r) {
    // The key is copied before `r` is moved, so the map key and the stored rule each hold the
    // identifier; a later rule with the same identifier replaces an earlier one.
    std::string key = r.identifier;  // the key and the rule keep copies of their own
    manifest.permissions.insert_or_assign(std::move(key), std::move(r));
  };
  for (const std::string_view& command : data.commands) {
    // A one-element span over the table entry itself; `rule` copies it into strings before the
    // next iteration.
    std::span<const std::string_view> one(&command, 1);
    add(rule(permission_identifier(allow_prefix, command), one, {}));
    add(rule(permission_identifier(deny_prefix, command), {}, one));
  }
  for (const RuleData& r : data.irregular_rules) add(rule(r.identifier, r.allowed, r.denied));
  return manifest;
}

// Manifests go in in table order, each fully built first; a repeated key would replace the earlier
// manifest.
Catalogue build_catalogue() {
  Catalogue catalogue;
  for (const ManifestData& data : manifests) {
    PermissionManifest manifest = build_manifest(data);
    catalogue.insert_or_assign(std::string(data.key), std::move(manifest));
  }
  return catalogue;
}

}  // namespace orvane::access
