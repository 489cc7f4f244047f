/*
 * Reads the page's picker and message-box arguments from JSON and turns them into what the shell
 * shows: file types, an extension for a saved name, a start folder and name, titles and answers.
 * read_text and read_flag leave a member as it is when its key is absent or null and fail with a
 * message naming the key when its type is wrong; each reader stops at the first failure.
 * file_types, default_extension and with_extension read the same filter list, and file_types keeps
 * its order, so a chosen type index below the filter count is that filter.
 */
#include "bridge/dialog_options.h"

#include <cctype>

namespace orvane::bridge {
namespace {

using Json = nlohmann::ordered_json;

// Absent and null both leave `out` as it is.
Result<> read_text(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return Error{std::string("`") + key + "` must be a string"};
  out = it->get<std::string>();
  return {};
}

Result<> read_flag(const Json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Error{std::string("`") + key + "` must be a boolean"};
  out = it->get<bool>();
  return {};
}

Result<std::vector<FileFilter>> read_filters(const Json& options) {
  std::vector<FileFilter> filters;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return Error{"`filters` must be a list"};
  for (const Json& f : *it) {
    // An entry that is not an object gets f.end() for both, so it is refused with the same message
    // as a missing member.
    const auto name = f.is_object() ? f.find("name") : f.end();
    const auto extensions = f.is_object() ? f.find("extensions") : f.end();
    if (name == f.end() || !name->is_string() || extensions == f.end() || !extensions->is_array()) {
      return Error{"a filter needs a `name` and a list of `extensions`"};
    }
    FileFilter filter{name->get<std::string>(), {}};
    // One extension that is not a string refuses the whole filter list.
    for (const Json& e : *extensions) {
      if (!e.is_string()) return Error{"an extension must be a string"};
      filter.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Example: "b[c" becomes "*.[bB]\[[cC]": a letter as a bracket of its two cases, a glob character
// escaped, anything else as it is.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';  // a glob character in a name stands for itself
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Equal but for the case of ASCII letters, as the pickers' patterns match.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the component.
std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

Result<PickerOptions> read_picker_options(const Json& args) {
  PickerOptions options;
  auto it = args.find("options");
  // Without options every default holds: no title, filters or default path, one file, files rather
  // than folders.
  if (it == args.end() || it->is_null()) return options;
  if (!it->is_object()) return Error{"`options` must be an object"};
  const Json& o = *it;
  if (Result<> r = read_text(o, "title", options.title); !r) return r.error();
  if (Result<> r = read_text(o, "defaultPath", options.default_path); !r) return r.error();
  if (Result<> r = read_flag(o, "multiple", options.multiple); !r) return r.error();
  if (Result<> r = read_flag(o, "directory", options.directory); !r) return r.error();
  Result<std::vector<FileFilter>> filters = read_filters(o);
  if (!filters) return filters.error();
  options.filters = std::move(filters).value();
  return options;
}

std::vector<FileType> file_types(const std::vector<FileFilter>& filters) {
  std::vector<FileType> types;
  bool shows_all = false;
  for (const FileFilter& f : filters) {
    FileType type{f.name, {}};
    for (const std::string& e : f.extensions) {
      // A "*" extension keeps "*" as its pattern, and then no All Files type is added after the
      // filters.
      shows_all = shows_all || e == "*";
      type.patterns.push_back(e == "*" ? "*" : any_case_pattern(e));
    }
    types.push_back(std::move(type));
  }
  if (!shows_all) types.push_back(FileType{"All Files", {"*"}});
  return types;
}

std::optional<std::string> default_extension(const std::vector<FileFilter>& filters, std::size_t chosen_type) {
  // Only the first extension counts: a filter whose first is missing, empty or "*" names none,
  // whatever follows it.
  auto first_of = [](const FileFilter& f) -> std::optional<std::string> {
    if (f.extensions.empty() || f.extensions.front().empty() || f.extensions.front() == "*") return std::nullopt;
    return f.extensions.front();
  };
  // An index at or past filters.size() is All Files or out of range; with two filters, 2 and 9
  // both fall to the first filter. Only the first filter is tried then, so {None: {}}, {HTML:
  // {html}} gives nothing.
  if (chosen_type < filters.size()) {
    if (std::optional<std::string> chosen = first_of(filters[chosen_type])) return chosen;
  }
  if (filters.empty()) return std::nullopt;
  return first_of(filters.front());
}

std::string picker_title(const PickerOptions& options, bool saving) {
  if (options.title) return *options.title;
  if (saving) return "Save";
  return options.directory ? "Select Folder" : "Open";
}

std::string with_extension(std::string path, const std::vector<FileFilter>& filters, std::size_t chosen_type) {
  const std::optional<std::string> extension = default_extension(filters, chosen_type);
  if (!extension) return path;
  const std::string_view name = last_component(path);
  for (const FileFilter& f : filters) {
    for (const std::string& e : f.extensions) {
      // The name must be longer than ".ext", so ".html" alone gets another ".html". Example:
      // "sermon.HTML" against "html": the byte before the last four is '.', and they match in any
      // case, so the path stays. Every filter's extensions count, not just the chosen type's, so
      // "sermon.txt" stays with HTML chosen.
      if (e.empty() || e == "*" || name.size() <= e.size() + 1) continue;
      if (name[name.size() - e.size() - 1] == '.' && same_letters(name.substr(name.size() - e.size()), e)) return path;
    }
  }
  // A path ending in '/' has an empty last component; it is left without a name of only an
  // extension.
  if (name.empty()) return path;
  path += '.';
  path += *extension;
  return path;
}

StartLocation start_location(std::string_view default_path, std::string_view working_folder,
                             const std::function<bool(const std::string&)>& is_folder) {
  if (default_path.empty()) return {};
  // Rebuilt from its components: repeated and trailing separators go.
  std::vector<std::string_view> parts;
  // at runs to size() inclusive so the part after the last '/' is taken too; empty parts are
  // skipped, so "/home/a//docs/" gives home, a, docs.
  for (std::size_t at = 0; at <= default_path.size();) {
    std::size_t end = default_path.find('/', at);
    if (end == std::string_view::npos) end = default_path.size();
    if (end > at) parts.push_back(default_path.substr(at, end - at));
    at = end + 1;
  }
  const bool absolute = default_path.front() == '/';
  auto join = [&](std::size_t count) {
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += '/';
      out += parts[i];
    }
    if (!absolute) out = std::string(working_folder) + (out.empty() ? "" : "/" + out);
    return out;
  };
  // Only a nonempty path of nothing but slashes has no parts; it is absolute, so join(0) gives
  // "/".
  if (parts.empty()) return {join(0), std::nullopt};  // the root
  const std::string whole = join(parts.size());
  // Only the whole path is tested; a parent that does not exist is still offered as the folder.
  if (is_folder(whole)) return {whole, std::nullopt};
  StartLocation at{std::nullopt, std::string(parts.back())};
  // A relative single name gets no folder at all, only the name; "/new.html" gets "/" as its
  // folder.
  if (parts.size() > 1 || absolute) at.folder = join(parts.size() - 1);
  return at;
}

Result<MessageOptions> read_message_options(const Json& args, std::string_view product_name) {
  MessageOptions options;
  if (!args.is_object()) return Error{"the message box needs named arguments"};
  std::optional<std::string> message, title, kind, buttons;
  if (Result<> r = read_text(args, "message", message); !r) return r.error();
  if (Result<> r = read_text(args, "title", title); !r) return r.error();
  if (Result<> r = read_text(args, "kind", kind); !r) return r.error();
  if (Result<> r = read_text(args, "buttons", buttons); !r) return r.error();
  options.message = message.value_or("");
  options.title = title.value_or(std::string(product_name));
  // An unknown kind or buttons value is no error: it leaves Info or Ok.
  if (kind == "warning") options.kind = MessageKind::Warning;
  else if (kind == "error") options.kind = MessageKind::Error;
  if (buttons == "OkCancel") options.buttons = MessageButtons::OkCancel;
  // Only a box with no kind given becomes a question; an explicit "warning" with Cancel stays a
  // warning.
  if (!kind && options.buttons == MessageButtons::OkCancel) options.kind = MessageKind::Question;
  return options;
}

bool ok_is_default(const MessageOptions& options) { return options.buttons == MessageButtons::Ok; }

std::string message_answer(bool ok_chosen) { return ok_chosen ? "Ok" : "Cancel"; }

}  // namespace orvane::bridge
