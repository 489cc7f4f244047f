// UTF-8 checks shared by the file commands and the asset server.
#pragma once

#include "base/words.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::base {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per
// maximal subpart, as browsers decode.
std::string repair_utf8(std::string_view bytes);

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
