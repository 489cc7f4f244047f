// The build-time description of one window, and its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/page_origin.h"
#include "base/result.h"

namespace orvane::context {

// The page a web view loads.
struct PageAddress {
  enum class Kind {
    AppPath,         // a path into the embedded page assets
    External,        // an absolute http or https URL
    CustomProtocol,  // an absolute URL with any other scheme
  };
  Kind kind = Kind::AppPath;
  std::string text;  // as written

  // Absolute URLs are told apart by their scheme; any other text is a path.
  static PageAddress from_text(std::string_view text);
  bool operator==(const PageAddress&) const = default;
};

// "scheme:" with an RFC 3986 scheme; http and https also need a host.
bool is_absolute_url(std::string_view text);

struct OverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Position {
  double x = 0;
  double y = 0;
  bool operator==(const Position&) const = default;
};

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const Colour&) const = default;
};

struct WindowEffects {
  std::vector<std::string> effects;  // effect kinds, interpreted by the shell
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Colour> color;
  bool operator==(const WindowEffects&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// Fields in declaration order; the initialisers are the defaults a window
// description gets for every key it leaves out.
struct WindowSettings {
  std::string label = std::string(base::main_window_label);
  bool create = true;
  PageAddress url{PageAddress::Kind::AppPath, "index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;  // this program always gives one
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;  // an absolute URL
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Colour> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowSettings&) const = default;
};

// The main window: the defaults with its title, 1040 x 720 and at least
// 640 x 420.
WindowSettings main_window_settings(std::string title);

// Reads a window description: a JSON object whose keys are the camel-case
// names, some also in kebab-case or snake-case form. An unknown name or a
// key given twice, in any of its forms, rejects the whole description.
Result<WindowSettings> parse_window_settings(std::string_view json);

// Every name a description may use: the 61 keys, then the other forms.
std::vector<std::string> accepted_window_keys();

}  // namespace orvane::context
