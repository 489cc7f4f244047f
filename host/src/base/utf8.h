// UTF-8 checks shared by the file commands and the asset server, the WTF-8
// form that carries a page's lone surrogates and a file name's bytes, and
// markup from other programs made UTF-8.
#pragma once

#include "base/result.h"
#include "base/words.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::base {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per
// maximal subpart, as browsers decode.
std::string repair_utf8(std::string_view bytes);

// Markup another program offered (the clipboard's, a drop's) as UTF-8;
// nothing when its bytes are empty or no text, and the page then takes the
// plain text offered beside it. A byte order mark (UTF-8, UTF-16LE,
// UTF-16BE) names the form. Without one, bytes that hold NULs are UTF-16, as
// some X programs write HTML: little-endian when the NULs stand after the
// bytes of ASCII characters, big-endian when before. Any other bytes must be
// UTF-8. UTF-16 must be well-formed (no lone surrogate, no odd byte at the
// end), and without a mark hold a tag. NULs that end the bytes, as they end
// a C string, are no part of the text.
std::optional<std::string> markup_as_utf8(std::string_view bytes);

// WTF-8: UTF-8 that may also hold a lone surrogate, in the three-byte form
// UTF-8 forbids (ED A0..BF 80..BF). A page's strings are UTF-16, and a
// lone surrogate in one (a half of a pasted pair) survives only this way.

// Appends a code point (a surrogate too) in that form.
void append_wtf8(std::string& out, char32_t code_point);

// The surrogate encoded at `at`, or 0 when none starts there.
inline char32_t surrogate_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  if (text.size() - at < 3 || byte(0) != 0xED || byte(1) < 0xA0 || byte(1) > 0xBF || (byte(2) & 0xC0) != 0x80) {
    return 0;
  }
  return 0xD000 | (char32_t{byte(1) & 0x3Fu} << 6) | (byte(2) & 0x3Fu);
}

// Where the first lone surrogate from `from` starts, or npos.
std::size_t find_surrogate(std::string_view text, std::size_t from = 0);

// The text with every lone surrogate replaced by U+FFFD, which takes as
// many bytes; anything else ill-formed is left as it is.
std::string replace_lone_surrogates(std::string text);

// A file name as the page can hold it. Linux names are bytes; each byte of
// an ill-formed sequence becomes the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF), as Python's surrogateescape does, and valid UTF-8 stays.
std::string escape_name(std::string_view bytes);

// The bytes of a name from that form. An error for a lone surrogate that
// stands for no byte, and for escaped bytes that spell a character (that
// character names the file): such a text names no file, or not this one.
// Other bytes pass as they are.
Result<std::string> unescape_name(std::string_view text);

namespace detail {

// Length of the well-formed sequence at `p`, with `available` bytes from
// there on, or 0 when it is ill-formed or cut short.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  const auto continues = [&](std::size_t k) { return k < available && (p[k] & 0xC0) == 0x80; };
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return continues(1) ? 2 : 0;
  if (lead < 0xF0) {
    if (!continues(1) || !continues(2)) return 0;
    if (lead == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (lead == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead > 0xF4 || !continues(1) || !continues(2) || !continues(3)) return 0;
  if (lead == 0xF0 && p[1] < 0x90) return 0;  // overlong
  if (lead == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
  return 4;
}

}  // namespace detail

// The same check a block at a time, for a loop that does something else
// with each block of a large text in the same pass, perhaps while the text
// is still coming in. Blocks are checked in order from the text's start,
// then the rest; `text` is the text so far, and holds at least three bytes
// past a block, or all there is.
class Utf8Checker {
 public:
  // The sequences that start in the block at `at`, the last one perhaps
  // running on into the next block. False at an ill-formed sequence.
  bool block(std::string_view text, std::size_t at) {
    // Runs of ASCII, the bulk of most text, pass at once. The bytes at the
    // block's start that end a sequence begun before it were checked then.
    std::uint32_t high = high_bytes(text.data() + at) & (~std::uint32_t{0} << carried_);
    carried_ = 0;
    while (high != 0) {
      const std::size_t start = at + static_cast<unsigned>(std::countr_zero(high));
      const std::size_t length = sequence_at(text, start);
      if (length == 0) return false;
      if (start + length >= at + block_size) {
        carried_ = start + length - (at + block_size);
        return true;
      }
      high &= ~std::uint32_t{0} << (start + length - at);  // past its continuation bytes
    }
    return true;
  }

  // The sequences from `at`, the end of the last block, to the text's end.
  bool rest(std::string_view text, std::size_t at) {
    for (at += carried_; at < text.size();) {
      const std::size_t length = sequence_at(text, at);
      if (length == 0) return false;
      at += length;
    }
    return true;
  }

 private:
  static std::size_t sequence_at(std::string_view text, std::size_t at) {
    return detail::utf8_sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
  }
  std::size_t carried_ = 0;
};

}  // namespace orvane::base
