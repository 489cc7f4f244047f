// JSON strings of texts, as the replies carry them, made fast enough for a
// whole file: sixteen bytes at a time, into a buffer sized once.
#pragma once

#include "base/result.h"
#include "base/utf8.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvane::commands {

// Why a text whose JSON string was asked for has none.
inline constexpr std::string_view not_utf8_reason = "stream did not contain valid UTF-8";

// The JSON text of a string value. A lone surrogate (WTF-8, see
// base/utf8.h) becomes its escape, "\udce9", which JSON.parse gives back as
// it was; any other ill-formed sequence becomes U+FFFD. Never throws.
std::string json_string(std::string_view text);

// A file name's bytes as a JSON string that the page can hold and send
// back: its bytes that are not UTF-8 as lone surrogates (base::escape_name).
std::string file_name_json(std::string_view name);

// The same for text known to be valid UTF-8: nothing is checked again, and
// the result is allocated once at its exact size.
std::string json_string_of_valid_utf8(std::string_view valid_utf8);

// Turns the JSON text of one string into that string's text, UTF-8, in its
// own buffer (what an escape stands for is never longer than the escape).
// False, leaving it as it was, when it is not one JSON string, or when its
// text is not well-formed: an escaped lone surrogate has no UTF-8.
bool json_string_to_text(std::string& json);

// The JSON string of a text, made in the buffer that receives the text while
// each piece of it is still in the cache: the text comes in after some room
// and its JSON form is written over it from the front, with the check that
// it is valid UTF-8 in the same pass. An eighth of the expected size is room
// enough for the line breaks and quotation marks of prose and markup; a text
// that needs more goes on in a second buffer sized for the rest. So a whole
// file costs about 1.1 times its size, and little more time than reading it.
class InPlaceJsonString {
 public:
  // Made for `expected` bytes of text; more may come.
  explicit InPlaceJsonString(std::size_t expected);

  // Where the next bytes of text go: room for at most `at_most` of them, and
  // at least one.
  std::span<char> next(std::size_t at_most);
  // The first `count` bytes put there are text; what can be checked and
  // escaped of the text so far is, at once.
  void took(std::size_t count);
  // The JSON string of the whole text, or not_utf8_reason.
  Result<std::string> finish() &&;

 private:
  // Checks and escapes what it can of the text so far.
  void advance(bool at_end);

  std::string buffer_;    // room_ bytes, the text, one byte to spare
  std::size_t room_;
  std::size_t length_ = 0;  // bytes of text so far
  std::size_t done_ = 0;    // the text checked and escaped, in whole blocks
  std::size_t out_ = 1;     // the end of the JSON so far, after its opening quote
  std::size_t run_ = 0;     // the first byte of text not yet moved to the JSON
  base::Utf8Checker check_;
  bool valid_ = true;
  bool fits_ = true;
};

}  // namespace orvane::commands
