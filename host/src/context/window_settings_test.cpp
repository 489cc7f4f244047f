/*
 * Tests parse_window_settings, main_window_settings, accepted_window_keys and
 * PageAddress::from_text, mostly through case tables. The parsed and rejection helpers wrap the
 * parser so that a wrong outcome records a failure but still yields a value to compare. Accepted
 * descriptions are checked field by field or against whole WindowSettings values. Rejected ones
 * are checked by their exact error text, including the path prefixes that nested readers add.
 */
#include "context/window_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orvane::context {
namespace {

// On a parse failure the expectation records the message and the helper returns the defaults, so
// later checks still run.
WindowSettings parsed(std::string_view json) {
  Result<WindowSettings> w = parse_window_settings(json);
  EXPECT_TRUE(w.ok()) << json << ": " << (w.ok() ? "" : w.error().description);
  return w.ok() ? std::move(w).value() : WindowSettings{};
}

// Returns the empty string when the description was wrongly accepted, so the following comparison
// of error text fails as well.
std::string rejection(std::string_view json) {
  Result<WindowSettings> w = parse_window_settings(json);
  EXPECT_FALSE(w.ok()) << json;
  return w.ok() ? "" : w.error().description;
}

TEST(WindowSettings, LeftOutKeysTakeTheDefaults) {
  WindowSettings defaults;
  // An explicit "main" label equals the default label, so this description also parses to the
  // defaults.
  EXPECT_EQ(parsed("{}"), defaults);
  EXPECT_EQ(parsed(R"({"label": "main"})"), defaults);
  EXPECT_EQ(defaults.label, "main");
  EXPECT_EQ(defaults.url, (PageAddress{PageAddress::Kind::AppPath, "index.html"}));
  EXPECT_EQ(defaults.width, 800);
  EXPECT_EQ(defaults.height, 600);
  EXPECT_FALSE(defaults.min_width || defaults.max_width || defaults.x || defaults.devtools || defaults.theme);
  EXPECT_TRUE(defaults.create && defaults.drag_drop_enabled && defaults.resizable && defaults.focus &&
              defaults.visible && defaults.decorations && defaults.shadow && defaults.allow_link_preview &&
              defaults.general_autofill_enabled);
  EXPECT_FALSE(defaults.center || defaults.fullscreen || defaults.always_on_top || defaults.incognito);
}

TEST(WindowSettings, MainWindowDiffersFromTheDefaultsInFiveKeys) {
  WindowSettings main = main_window_settings("Orvane");
  EXPECT_EQ(main.title, "Orvane");
  EXPECT_EQ(main.width, 1040);
  EXPECT_EQ(main.height, 720);
  EXPECT_EQ(main.min_width, 640);
  EXPECT_EQ(main.min_height, 420);
  EXPECT_FALSE(main.max_width.has_value());
  EXPECT_FALSE(main.max_height.has_value());

  // Undoing the five changes must give the defaults, proving no other field differs.
  WindowSettings same_as_default = main;
  same_as_default.title = "";
  same_as_default.width = 800;
  same_as_default.height = 600;
  same_as_default.min_width.reset();
  same_as_default.min_height.reset();
  EXPECT_EQ(same_as_default, WindowSettings{});

  // Mixes camel and kebab names to show both reach the same fields.
  EXPECT_EQ(parsed(R"({"title": "Orvane", "width": 1040, "height": 720, "minWidth": 640, "min-height": 420})"),
            main);
}

TEST(WindowSettings, AcceptsNinetySevenNames) {
  std::vector<std::string> names = accepted_window_keys();
  // 61 camel keys, 35 kebab forms and one snake form; the set size shows no two forms collide.
  EXPECT_EQ(names.size(), 97u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 97u);
  // Only kebab forms contain '-', so this counts the table entries that are not CamelOnly.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find('-') != n.npos; }),
            35);
  for (const char* name : {"min-width", "drag-drop-enabled", "visible-on-all-workspaces", "user-agent",
                           "disable-input-accessory-view", "disable_input_accessory_view",
                           "requested-by-scene-identifier"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST(WindowSettings, ReadsKebabAndSnakeForms) {
  // Upper-case "OVERLAY" passes because title bar styles are matched case-insensitively, and 255
  // is the largest value an identifier byte may hold.
  WindowSettings w = parsed(R"({
    "user-agent": "ua", "drag-drop-enabled": false, "max-width": 2000.5,
    "visible-on-all-workspaces": true, "title-bar-style": "OVERLAY", "background-color":
    {"red": 1, "green": 2, "blue": 3, "alpha": 255}, "disable_input_accessory_view": true,
    "data-store-identifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255], "scroll-bar-style": "fluentOverlay"})");
  EXPECT_EQ(w.user_agent, "ua");
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(w.max_width, 2000.5);
  EXPECT_TRUE(w.visible_on_all_workspaces);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Overlay);
  EXPECT_EQ(w.background_color, (Colour{1, 2, 3, 255}));
  EXPECT_TRUE(w.disable_input_accessory_view);
  ASSERT_TRUE(w.data_store_identifier.has_value());
  EXPECT_EQ((*w.data_store_identifier)[15], 255);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::FluentOverlay);
}

// Covers the lenient fallbacks ("blue" gives Light, "hidden" gives Visible), null clearing an
// optional, the 32-bit maximum 4294967295, an optional WindowEffects member left absent, and a
// non-web proxy scheme.
TEST(WindowSettings, ReadsCompoundAndChoiceValues) {
  struct Case {
    std::string_view json;
    bool (*check)(const WindowSettings&);
  } cases[] = {
      {R"({"theme": "DaRk"})", [](const WindowSettings& w) { return w.theme == Theme::Dark; }},
      {R"({"theme": "blue"})", [](const WindowSettings& w) { return w.theme == Theme::Light; }},
      {R"({"theme": null})", [](const WindowSettings& w) { return !w.theme.has_value(); }},
      {R"({"titleBarStyle": "Transparent"})",
       [](const WindowSettings& w) { return w.title_bar_style == TitleBarStyle::Transparent; }},
      {R"({"titleBarStyle": "hidden"})",
       [](const WindowSettings& w) { return w.title_bar_style == TitleBarStyle::Visible; }},
      {R"({"preventOverflow": true})",
       [](const WindowSettings& w) { return w.prevent_overflow == PreventOverflow{true}; }},
      {R"({"preventOverflow": {"width": 4294967295, "height": 0}})",
       [](const WindowSettings& w) { return w.prevent_overflow == PreventOverflow{OverflowMargin{4294967295u, 0}}; }},
      {R"({"trafficLightPosition": {"x": 1.5, "y": -2}})",
       [](const WindowSettings& w) { return w.traffic_light_position == Position{1.5, -2}; }},
      {R"({"windowEffects": {"effects": ["blur"], "radius": 4}})",
       [](const WindowSettings& w) {
         return w.window_effects && w.window_effects->effects == std::vector<std::string>{"blur"} &&
                w.window_effects->radius == 4 && !w.window_effects->state;
       }},
      {R"({"backgroundThrottling": "suspend"})",
       [](const WindowSettings& w) { return w.background_throttling == BackgroundThrottling::Suspend; }},
      {R"({"proxyUrl": "socks5://127.0.0.1:1080"})",
       [](const WindowSettings& w) { return w.proxy_url == "socks5://127.0.0.1:1080"; }},
      {R"({"create": false})", [](const WindowSettings& w) { return !w.create; }},
      {R"({"url": "https://example.com/"})",
       [](const WindowSettings& w) { return w.url.kind == PageAddress::Kind::External; }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(parsed(c.json))) << c.json;
}

// Repeats are found after mapping to the camel name, so minWidth and min-width in either order
// report `minWidth`. Name matching is exact and case-sensitive, windowClassname has no kebab form,
// and only disableInputAccessoryView has a snake form. The nested repeat keeps its written name
// `red`.
TEST(WindowSettings, RejectsUnknownNamesAndRepeatedKeysAsAWhole) {
  struct Case {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth`"},
      {R"({"min-width": 1, "minWidth": 2})", "duplicate field `minWidth`"},
      {R"({"width": 1, "width": 1})", "duplicate field `width`"},
      {R"({"disable_input_accessory_view": true, "disable-input-accessory-view": true})",
       "duplicate field `disableInputAccessoryView`"},
      {R"({"window-classname": "x"})", "unknown field `window-classname`"},
      {R"({"min_width": 1})", "unknown field `min_width`"},
      {R"({"MinWidth": 1})", "unknown field `MinWidth`"},
      {R"({"minwidth": 1})", "unknown field `minwidth`"},
      {R"({"label": "a", "colour": 1})", "unknown field `colour`"},
      {R"({"backgroundColor": {"red": 1, "red": 2, "green": 0, "blue": 0, "alpha": 0}})", "duplicate field `red`"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejection(c.json), c.error) << c.json;
}

// Messages nest as "invalid value for `key`: in `member`: ...", and null is rejected for fields
// that are not optional.
TEST(WindowSettings, RejectsValuesOfTheWrongShape) {
  struct Case {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"width": "800"})", "invalid value for `width`: expected a number"},
      {R"({"resizable": 1})", "invalid value for `resizable`: expected a boolean"},
      {R"({"resizable": null})", "invalid value for `resizable`: expected a boolean"},
      {R"({"title": null})", "invalid value for `title`: expected a string"},
      {R"({"backgroundColor": {"red": 256, "green": 0, "blue": 0, "alpha": 0}})",
       "invalid value for `backgroundColor`: in `red`: expected an integer from 0 to 255"},
      {R"({"backgroundColor": {"red": 1, "green": 0, "blue": 0}})",
       "invalid value for `backgroundColor`: missing field `alpha`"},
      {R"({"preventOverflow": {"width": -1, "height": 0}})",
       "invalid value for `preventOverflow`: in `width`: expected an unsigned 32-bit integer"},
      {R"({"preventOverflow": {"width": 1, "height": 2, "depth": 3}})",
       "invalid value for `preventOverflow`: unknown field `depth`"},
      {R"({"dataStoreIdentifier": [1, 2, 3]})",
       "invalid value for `dataStoreIdentifier`: expected an array of 16 bytes"},
      {R"({"backgroundThrottling": "Suspend"})",
       "invalid value for `backgroundThrottling`: expected one of `disabled`, `suspend`, `throttle`"},
      {R"({"proxyUrl": "localhost"})", "invalid value for `proxyUrl`: expected an absolute URL"},
      {R"([])", "a window description must be a JSON object"},
      {R"("main")", "a window description must be a JSON object"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejection(c.json), c.error) << c.json;
  // rfind at position 0 tests for a prefix; truncated input and trailing text both fail inside the
  // JSON parser itself.
  EXPECT_EQ(rejection(R"({"width": 1)").rfind("invalid JSON: ", 0), 0u);
  EXPECT_EQ(rejection(R"({"width": 1} x)").rfind("invalid JSON: ", 0), 0u);
}

// from_text keeps the text as written and only classes it. The empty string, a scheme with no host
// and a scheme starting with a digit all count as app paths, and upper-case HTTPS is still
// External.
TEST(PageAddress, TellsPathsFromAbsoluteUrls) {
  using Kind = PageAddress::Kind;
  struct Case {
    std::string_view text;
    Kind kind;
  } cases[] = {
      {"index.html", Kind::AppPath},
      {"/assets/kjv.json", Kind::AppPath},
      {"sub/page.html?x=1", Kind::AppPath},
      {"", Kind::AppPath},
      {"https://example.com/", Kind::External},
      {"http://localhost:8080", Kind::External},
      {"HTTPS://EXAMPLE.COM", Kind::External},
      {"app://localhost/index.html", Kind::CustomProtocol},
      {"about:blank", Kind::CustomProtocol},
      {"https:", Kind::AppPath},  // no host, so not a URL
      {"https:///", Kind::AppPath},
      {"1http://x", Kind::AppPath},
  };
  for (const Case& c : cases) {
    PageAddress a = PageAddress::from_text(c.text);
    EXPECT_EQ(a.kind, c.kind) << c.text;
    EXPECT_EQ(a.text, c.text);
  }
}

}  // namespace
}  // namespace orvane::context
