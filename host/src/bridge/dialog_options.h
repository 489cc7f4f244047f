// What the dialog service reads from the page's arguments, and the rules that
// turn them into picker and box settings. No GTK here: the shell shows the
// dialogs with what these functions decide.
#pragma once

#include "base/result.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bridge {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading "."
};

struct PickerOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;
  bool directory = false;
};

// The `options` member of an open or save call. Members that are absent or
// null keep their defaults; a member of the wrong type is an error.
Result<PickerOptions> read_picker_options(const nlohmann::ordered_json& args);

// One file type of a picker: its label and its patterns.
struct FileType {
  std::string label;
  std::vector<std::string> patterns;
};

// Each filter as one type, then "All Files" last, as GTK's own pickers offer
// it (alone without filters, or when a filter already shows every file).
// GTK's patterns compare letter case, so each extension becomes a pattern
// that matches it in any case ("html" -> "*.[hH][tT][mM][lL]").
std::vector<FileType> file_types(const std::vector<FileFilter>& filters);

// The extension a typed name without one gets: the first of the filter whose
// type was chosen (`chosen_type` indexes file_types()), or, when that type
// names none ("All Files"), the first filter's first.
std::optional<std::string> default_extension(const std::vector<FileFilter>& filters, std::size_t chosen_type = 0);

// The path as it is when its last component ends in one of the filters'
// extensions (in any case), else with "." + default_extension(filters,
// chosen_type) added: a dot in a name ("Sermon on John 3.16") is no
// extension of a type the picker offers.
std::string with_extension(std::string path, const std::vector<FileFilter>& filters, std::size_t chosen_type = 0);

// Where a picker starts: an existing folder names only the folder; anything
// else its parent folder (when it has one) and its last component as the
// proposed name. Relative folders resolve against `working_folder`.
struct StartLocation {
  std::optional<std::string> folder;
  std::optional<std::string> name;
  bool operator==(const StartLocation&) const = default;
};
StartLocation start_location(std::string_view default_path, std::string_view working_folder,
                             const std::function<bool(const std::string&)>& is_folder);

// The title a picker shows when the page gives none, as GTK's own pickers
// are titled.
std::string picker_title(const PickerOptions& options, bool saving);

enum class MessageKind { Info, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel };

struct MessageOptions {
  std::string message;
  std::string title;  // the product name when none is given
  MessageKind kind = MessageKind::Info;  // a box with Cancel and no kind given: Question
  MessageButtons buttons = MessageButtons::Ok;
};

Result<MessageOptions> read_message_options(const nlohmann::ordered_json& args, std::string_view product_name);

// Whether Return answers OK. A box that offers Cancel defaults to it: its OK
// may throw work away.
bool ok_is_default(const MessageOptions& options);

// The reply for the button chosen: "Ok" only for OK; a box that was
// cancelled, closed or never shown answers "Cancel".
std::string message_answer(bool ok_chosen);

}  // namespace orvane::bridge
