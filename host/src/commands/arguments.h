// The arguments of a page call, as the page's JSON.stringify wrote them,
// read into JSON values. A JSON reader that holds strings as UTF-8 refuses
// the escape of a lone surrogate ("\ud800"), which JSON.stringify writes for
// a string that is not well-formed UTF-16: a pasted half of a pair in a
// document, or a file name's bytes that are not UTF-8 (base::escape_name).
// This one keeps such a string in WTF-8 (base/utf8.h); the command that
// reads it decides what a lone surrogate means there.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::commands {

// Arrays and objects nested deeper than this are refused: the reader
// recurses, and no call of the page nests so deep.
inline constexpr std::size_t max_argument_depth = 256;

// The value of strict JSON text (RFC 8259; valid UTF-8, no byte order mark,
// nothing after the value), or a discarded value when it is not JSON.
// Numbers read as nlohmann reads them; of keys met twice, the last value
// stays in the first one's place.
nlohmann::ordered_json parse_arguments(std::string_view text);

// The same, taking the text: a string value that is most of it (a saved
// file's text) is unescaped where it stands and keeps the text's buffer, so
// that a save holds its text once, not twice.
nlohmann::ordered_json parse_arguments_in_place(std::string&& text);

}  // namespace orvane::commands
