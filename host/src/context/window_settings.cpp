/*
 * Turns a JSON window description into WindowSettings in two passes. A SAX reader first builds the
 * JSON tree itself, so it sees each key as written. At the top level it maps names through the key
 * table to their camel-case form, and it rejects repeated keys at any depth. parse_window_settings
 * then walks the table in order and runs each entry's reader on the value stored under its camel
 * key. Per-type read overloads check shape and range and prefix nested errors with "in `name`:".
 * Page addresses are classed by their URL scheme, and the same absolute-URL check guards proxyUrl.
 */
#include "context/window_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace orvane::context {
namespace {

using json = nlohmann::json;
using Problem = Result<>;  // or what is wrong with a value

// --- page addresses -------------------------------------------------------

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Lower-cases ASCII letters only, by adding 32 ('A' 65 becomes 'a' 97). Other bytes pass through
// unchanged, so comparisons built on it ignore case for ASCII letters only.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

std::optional<std::string> url_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // Running off the end, or stopping at any byte other than ':', means there is no scheme.
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  return lower(text.substr(0, i));
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// --- value readers --------------------------------------------------------

Problem read(const json& v, bool& out) {
  if (!v.is_boolean()) return Error{"expected a boolean"};
  out = v.get<bool>();
  return {};
}

// Integers also pass is_number, so a width of 800 is read as 800.0, while the string "800" is
// rejected.
Problem read(const json& v, double& out) {
  if (!v.is_number()) return Error{"expected a number"};
  out = v.get<double>();
  return {};
}

Problem read(const json& v, std::string& out) {
  if (!v.is_string()) return Error{"expected a string"};
  out = v.get<std::string>();
  return {};
}

// Accepts only JSON integers that fit Int and reports `expected` otherwise. -1 is stopped by the
// sign test before it is read as unsigned, 256 fails against a byte's maximum of 255, and
// 4294967295 is exactly the 32-bit maximum and passes. 1.0 fails because it is stored as a float.
template <class Int>
Problem read_unsigned(const json& v, Int& out, const char* expected) {
  if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
      v.get<std::uint64_t>() > std::numeric_limits<Int>::max()) {
    return Error{expected};
  }
  out = static_cast<Int>(v.get<std::uint64_t>());
  return {};
}

// An object with only the named members; `required` of them must be there.
Problem check_members(const json& v, std::initializer_list<std::string_view> known,
                      std::initializer_list<std::string_view> required) {
  // Shape is checked before members, and unknown names before missing ones, so an object with both
  // faults reports the unknown name.
  if (!v.is_object()) return Error{"expected an object"};
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) return Error{"unknown field `" + it.key() + "`"};
  }
  for (std::string_view name : required) {
    if (!v.contains(name)) return Error{"missing field `" + std::string(name) + "`"};
  }
  return {};
}

// Wraps a nested failure as "in `name`: ..." so errors show their path, for example "in `red`:
// expected an integer from 0 to 255" inside backgroundColor. Success passes through unchanged.
Problem member(std::string_view name, Problem problem) {
  if (problem) return {};
  return Error{"in `" + std::string(name) + "`: " + problem.error().description};
}

// Any string is accepted, since from_text only classifies it, so no page address is rejected for
// its form.
Problem read(const json& v, PageAddress& out) {
  if (!v.is_string()) return Error{"expected a string"};
  out = PageAddress::from_text(v.get<std::string>());
  return {};
}

Problem read(const json& v, OverflowMargin& out) {
  // Both margins are required and nothing else is allowed, so {"width":1,"height":2,"depth":3}
  // fails with unknown field `depth`.
  if (Problem p = check_members(v, {"width", "height"}, {"width", "height"}); !p) return p;
  const char* u32 = "expected an unsigned 32-bit integer";
  if (Problem p = member("width", read_unsigned(v["width"], out.width, u32)); !p) return p;
  return member("height", read_unsigned(v["height"], out.height, u32));
}

Problem read(const json& v, PreventOverflow& out) {
  // A bare boolean selects the bool alternative of the variant; an object selects the margin
  // alternative.
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  // Checked before check_members so that a value that is neither a boolean nor an object gets this
  // combined message rather than "expected an object".
  if (!v.is_object()) return Error{"expected a boolean or an object with `width` and `height`"};
  OverflowMargin margin;
  if (Problem p = read(v, margin); !p) return p;
  out = margin;
  return {};
}

Problem read(const json& v, Position& out) {
  if (Problem p = check_members(v, {"x", "y"}, {"x", "y"}); !p) return p;
  if (Problem p = member("x", read(v["x"], out.x)); !p) return p;
  return member("y", read(v["y"], out.y));
}

Problem read(const json& v, Colour& out) {
  if (Problem p = check_members(v, {"red", "green", "blue", "alpha"}, {"red", "green", "blue", "alpha"}); !p) return p;
  const char* byte = "expected an integer from 0 to 255";
  if (Problem p = member("red", read_unsigned(v["red"], out.red, byte)); !p) return p;
  if (Problem p = member("green", read_unsigned(v["green"], out.green, byte)); !p) return p;
  if (Problem p = member("blue", read_unsigned(v["blue"], out.blue, byte)); !p) return p;
  return member("alpha", read_unsigned(v["alpha"], out.alpha, byte));
}

// Needs exactly 16 elements, each an integer from 0 to 255. Any element's failure is reported with
// the array-wide message, which is why read_unsigned is given an empty one.
Problem read(const json& v, std::array<std::uint8_t, 16>& out) {
  if (!v.is_array() || v.size() != out.size()) return Error{"expected an array of 16 bytes"};
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!read_unsigned(v[i], out[i], "")) return Error{"expected an array of 16 bytes"};
  }
  return {};
}

Problem read(const json& v, Theme& out) {
  if (!v.is_string()) return Error{"expected a string"};
  // Case-insensitive, and any string other than "dark" gives Light, so "DaRk" is Dark and "blue"
  // is Light rather than an error.
  out = lower(v.get<std::string>()) == "dark" ? Theme::Dark : Theme::Light;
  return {};
}

Problem read(const json& v, TitleBarStyle& out) {
  if (!v.is_string()) return Error{"expected a string"};
  std::string s = lower(v.get<std::string>());
  // Also case-insensitive, with Visible as the fallback for any unrecognised string such as
  // "hidden".
  out = s == "transparent" ? TitleBarStyle::Transparent
        : s == "overlay"   ? TitleBarStyle::Overlay
                           : TitleBarStyle::Visible;
  return {};
}

Problem read(const json& v, BackgroundThrottling& out) {
  // Unlike Theme and TitleBarStyle, the match is exact and unknown text is an error. A non-string
  // becomes the empty string so it reaches the same message, and "Suspend" is rejected.
  std::string s = v.is_string() ? v.get<std::string>() : "";
  if (s == "disabled") out = BackgroundThrottling::Disabled;
  else if (s == "suspend") out = BackgroundThrottling::Suspend;
  else if (s == "throttle") out = BackgroundThrottling::Throttle;
  else return Error{"expected one of `disabled`, `suspend`, `throttle`"};
  return {};
}

Problem read(const json& v, ScrollBarStyle& out) {
  std::string s = v.is_string() ? v.get<std::string>() : "";
  if (s == "default") out = ScrollBarStyle::Default;
  else if (s == "fluentOverlay") out = ScrollBarStyle::FluentOverlay;
  else return Error{"expected one of `default`, `fluentOverlay`"};
  return {};
}

// Declared ahead because the WindowEffects reader below calls read on its optional members.
template <class T>
Problem read(const json& v, std::optional<T>& out);

Problem read(const json& v, WindowEffects& out) {
  // Only `effects` is required. The other three members are read only when present, and null there
  // leaves them absent.
  if (Problem p = check_members(v, {"effects", "state", "radius", "color"}, {"effects"}); !p) return p;
  const json& effects = v["effects"];
  if (!effects.is_array()) return Error{"in `effects`: expected an array of strings"};
  out.effects.clear();
  for (const json& e : effects) {
    if (!e.is_string()) return Error{"in `effects`: expected an array of strings"};
    out.effects.push_back(e.get<std::string>());
  }
  if (v.contains("state")) {
    if (Problem p = member("state", read(v["state"], out.state)); !p) return p;
  }
  if (v.contains("radius")) {
    if (Problem p = member("radius", read(v["radius"], out.radius)); !p) return p;
  }
  if (v.contains("color")) return member("color", read(v["color"], out.color));
  return {};
}

// null leaves an optional value absent.
template <class T>
Problem read(const json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Reading into a temporary means a failed read leaves out as it was.
  T value{};
  if (Problem p = read(v, value); !p) return p;
  out = std::move(value);
  return {};
}

// Adapts a pointer to a WindowSettings member to the common reader signature, so the member's type
// selects its read overload at compile time.
template <auto Member>
Problem field(const json& v, WindowSettings& w) {
  return read(v, w.*Member);
}

Problem proxy_url(const json& v, WindowSettings& w) {
  if (Problem p = read(v, w.proxy_url); !p) return p;
  if (w.proxy_url && !is_absolute_url(*w.proxy_url)) return Error{"expected an absolute URL"};
  return {};
}

// --- the key table --------------------------------------------------------

// Which names a key is accepted under besides its camel-case one.
enum class Forms { CamelOnly, AlsoKebab, AlsoKebabAndSnake };

// One accepted key: its camel-case name, which other spellings it also answers to, and the reader
// that stores its value.
struct Field {
  std::string_view key;
  Forms forms;
  Problem (*read)(const json&, WindowSettings&);
};

using W = WindowSettings;
constexpr Forms one = Forms::CamelOnly;  // one word, or `windowClassname`
constexpr Forms kebab = Forms::AlsoKebab;

// Table order sets the order in which parse_window_settings applies values, and so which bad value
// is reported first. It also sets the order of accepted_window_keys. Lookups scan the table
// linearly.
constexpr Field fields[] = {
    {"label", one, field<&W::label>},
    {"create", one, field<&W::create>},
    {"url", one, field<&W::url>},
    {"userAgent", kebab, field<&W::user_agent>},
    {"dragDropEnabled", kebab, field<&W::drag_drop_enabled>},
    {"center", one, field<&W::center>},
    {"x", one, field<&W::x>},
    {"y", one, field<&W::y>},
    {"width", one, field<&W::width>},
    {"height", one, field<&W::height>},
    {"minWidth", kebab, field<&W::min_width>},
    {"minHeight", kebab, field<&W::min_height>},
    {"maxWidth", kebab, field<&W::max_width>},
    {"maxHeight", kebab, field<&W::max_height>},
    {"preventOverflow", kebab, field<&W::prevent_overflow>},
    {"resizable", one, field<&W::resizable>},
    {"maximizable", one, field<&W::maximizable>},
    {"minimizable", one, field<&W::minimizable>},
    {"closable", one, field<&W::closable>},
    {"title", one, field<&W::title>},
    {"fullscreen", one, field<&W::fullscreen>},
    {"focus", one, field<&W::focus>},
    {"focusable", one, field<&W::focusable>},
    {"transparent", one, field<&W::transparent>},
    {"maximized", one, field<&W::maximized>},
    {"visible", one, field<&W::visible>},
    {"decorations", one, field<&W::decorations>},
    {"alwaysOnBottom", kebab, field<&W::always_on_bottom>},
    {"alwaysOnTop", kebab, field<&W::always_on_top>},
    {"visibleOnAllWorkspaces", kebab, field<&W::visible_on_all_workspaces>},
    {"contentProtected", kebab, field<&W::content_protected>},
    {"skipTaskbar", kebab, field<&W::skip_taskbar>},
    {"windowClassname", one, field<&W::window_classname>},
    {"theme", one, field<&W::theme>},
    {"titleBarStyle", kebab, field<&W::title_bar_style>},
    {"trafficLightPosition", kebab, field<&W::traffic_light_position>},
    {"hiddenTitle", kebab, field<&W::hidden_title>},
    {"acceptFirstMouse", kebab, field<&W::accept_first_mouse>},
    {"tabbingIdentifier", kebab, field<&W::tabbing_identifier>},
    {"additionalBrowserArgs", kebab, field<&W::additional_browser_args>},
    {"shadow", one, field<&W::shadow>},
    {"windowEffects", kebab, field<&W::window_effects>},
    {"incognito", one, field<&W::incognito>},
    {"parent", one, field<&W::parent>},
    {"proxyUrl", kebab, proxy_url},
    {"zoomHotkeysEnabled", kebab, field<&W::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", kebab, field<&W::browser_extensions_enabled>},
    {"useHttpsScheme", kebab, field<&W::use_https_scheme>},
    {"devtools", one, field<&W::devtools>},
    {"backgroundColor", kebab, field<&W::background_color>},
    {"backgroundThrottling", kebab, field<&W::background_throttling>},
    {"javascriptDisabled", kebab, field<&W::javascript_disabled>},
    {"allowLinkPreview", kebab, field<&W::allow_link_preview>},
    {"disableInputAccessoryView", Forms::AlsoKebabAndSnake, field<&W::disable_input_accessory_view>},
    {"dataDirectory", kebab, field<&W::data_directory>},
    {"dataStoreIdentifier", kebab, field<&W::data_store_identifier>},
    {"scrollBarStyle", kebab, field<&W::scroll_bar_style>},
    {"activityName", kebab, field<&W::activity_name>},
    {"createdByActivityName", kebab, field<&W::created_by_activity_name>},
    {"requestedBySceneIdentifier", kebab, field<&W::requested_by_scene_identifier>},
    {"generalAutofillEnabled", kebab, field<&W::general_autofill_enabled>},
};
// Pins the table at 61 entries, so adding or removing a key must update this count.
static_assert(std::size(fields) == 61);

// "minWidth" -> "min-width" (or "min_width").
std::string split_words(std::string_view camel, char joint) {
  std::string out;
  // Each upper-case letter becomes the joint plus its lower-case form and no other byte changes,
  // so "visibleOnAllWorkspaces" gives "visible-on-all-workspaces".
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += joint;
      out += static_cast<char>(c + 32);
    } else {
      out += c;
    }
  }
  return out;
}

// Compares exactly and case-sensitively and returns the first entry with an allowed form equal to
// the name. Split forms are rebuilt for each entry on every call. "min_width" finds nothing
// because minWidth allows kebab only, and "MinWidth" and "minwidth" match no form.
const Field* find_field(std::string_view name) {
  for (const Field& f : fields) {
    if (name == f.key) return &f;
    if (f.forms != Forms::CamelOnly && name == split_words(f.key, '-')) return &f;
    if (f.forms == Forms::AlsoKebabAndSnake && name == split_words(f.key, '_')) return &f;
  }
  return nullptr;
}

// --- the reader -----------------------------------------------------------

// Builds the description's values while it sees every key as written, which
// a parsed JSON object no longer shows: the top level's keys are turned into
// their camel-case form and checked against the table, and a key repeated at
// any level is an error.
class DescriptionReader final : public nlohmann::json_sax<json> {
 public:
  // root holds the finished top-level object once parsing succeeds; error holds the first failure
  // message.
  json root;
  std::string error;

  // Every scalar goes through value(), which places it in the innermost open container or takes it
  // as the whole description.
  bool null() override { return value(nullptr); }
  bool boolean(bool b) override { return value(b); }
  bool number_integer(number_integer_t n) override { return value(n); }
  bool number_unsigned(number_unsigned_t n) override { return value(n); }
  bool number_float(number_float_t n, const string_t&) override { return value(n); }
  bool string(string_t& s) override { return value(std::move(s)); }
  bool binary(binary_t& b) override { return value(json::binary(std::move(b))); }

  // Each container gets a frame holding the value being built and the key waiting for its value.
  // Stack depth equals nesting depth, so depth 1 is the top-level object.
  bool start_object(std::size_t) override {
    frames_.push_back({json::object(), {}});
    return true;
  }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    std::string canonical = name;
    // Only top-level names are mapped to their camel form. Nested keys such as `red` are kept as
    // written, which is why a repeated `red` is reported under that name.
    if (frames_.size() == 1) {
      const Field* f = find_field(name);
      if (f == nullptr) return fail("unknown field `" + name + "`");
      canonical = std::string(f->key);
    }
    // Every earlier key of this object already holds its value.
    if (frame.value.contains(canonical)) return fail("duplicate field `" + canonical + "`");
    // Kept for value(), which files the next value under this key.
    frame.key = std::move(canonical);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    frames_.push_back({json::array(), {}});
    return true;
  }
  bool end_array() override { return close(); }

  // Keeps only the text after the library's leading bracketed exception id, when there is one, and
  // prefixes it with "invalid JSON: ".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    std::size_t bracket = what.find("] ");
    return fail("invalid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2)));
  }

 private:
  struct Frame {
    json value;
    std::string key;
  };
  std::vector<Frame> frames_;

  // Only the first message is kept; returning false makes sax_parse stop and report failure.
  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool value(json v) {
    if (frames_.empty()) {  // the whole description
      // A top-level array or scalar such as [] or "main" fails here.
      if (!v.is_object()) return fail("a window description must be a JSON object");
      root = std::move(v);
      return true;
    }
    Frame& frame = frames_.back();
    // In an object the value goes under the pending key set by key(); in an array it is appended.
    if (frame.value.is_object()) frame.value[frame.key] = std::move(v);
    else frame.value.push_back(std::move(v));
    return true;
  }
  // A finished container is popped and then handled as one value of its parent, or as the whole
  // description when no frame is left.
  bool close() {
    json done = std::move(frames_.back().value);
    frames_.pop_back();
    return value(std::move(done));
  }
};

}  // namespace

bool is_absolute_url(std::string_view text) {
  std::optional<std::string> scheme = url_scheme(text);
  if (!scheme) return false;
  if (!is_web_scheme(*scheme)) return true;
  std::string_view rest = text.substr(scheme->size() + 1);
  std::size_t start = rest.find_first_not_of("/\\");
  if (start == std::string_view::npos) return false;
  std::size_t end = rest.find_first_of("/\\?#", start);
  return end != start;
}

// Text that is not an absolute URL is an app path, even the empty string. Otherwise the scheme
// chooses External for http and https and CustomProtocol for any other. url_scheme always has a
// value here because is_absolute_url returns true only after finding one.
PageAddress PageAddress::from_text(std::string_view text) {
  if (!is_absolute_url(text)) return {Kind::AppPath, std::string(text)};
  return {is_web_scheme(*url_scheme(text)) ? Kind::External : Kind::CustomProtocol, std::string(text)};
}

// Starts from the defaults and changes only these five fields.
WindowSettings main_window_settings(std::string title) {
  WindowSettings w;
  w.title = std::move(title);
  w.width = 1040;
  w.height = 720;
  w.min_width = 640;
  w.min_height = 420;
  return w;
}

// Parsing and reading are separate passes, so any JSON, name or repeat error stops the parse
// before values are read. Then each table entry present in the root, now under its camel key, is
// read in table order. The first bad value ends the parse, and the message names that entry's
// camel key.
Result<WindowSettings> parse_window_settings(std::string_view text) {
  DescriptionReader reader;
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return Error{reader.error};

  WindowSettings settings;
  for (const Field& f : fields) {
    auto it = reader.root.find(f.key);
    if (it == reader.root.end()) continue;
    if (Problem p = f.read(*it, settings); !p) {
      return Error{"invalid value for `" + std::string(f.key) + "`: " + p.error().description};
    }
  }
  return settings;
}

// Returns the 61 camel keys, then the kebab form of each entry that is not CamelOnly, then the
// snake forms, each group in table order; 61 + 35 + 1 = 97 names.
std::vector<std::string> accepted_window_keys() {
  std::vector<std::string> names;
  for (const Field& f : fields) names.emplace_back(f.key);
  for (const Field& f : fields) {
    if (f.forms != Forms::CamelOnly) names.push_back(split_words(f.key, '-'));
  }
  for (const Field& f : fields) {
    if (f.forms == Forms::AlsoKebabAndSnake) names.push_back(split_words(f.key, '_'));
  }
  return names;
}

}  // namespace orvane::context
