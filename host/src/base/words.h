// Scanning text sixteen bytes at a time: masks of the bytes of a block that
// match, bit k for byte k, so that the first match is std::countr_zero of
// the mask. The UTF-8 check and the JSON string writer spend most of a
// large file here. SSE2 where the machine has it, plain code elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::base {

inline constexpr unsigned block_size = 16;

#if defined(__SSE2__)

inline __m128i load_block(const char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
inline std::uint32_t mask_of(__m128i matches) { return static_cast<std::uint32_t>(_mm_movemask_epi8(matches)); }

// Bytes at 0x80 and above: those that are not ASCII.
inline std::uint32_t high_bytes(const char* block) { return mask_of(load_block(block)); }

// Bytes below `limit` (1 to 255), or equal to `a` or `b`.
inline std::uint32_t bytes_below_or_equal(const char* block, unsigned char limit, char a, char b) {
  const __m128i x = load_block(block);
  const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(limit - 1))), x);
  return mask_of(_mm_or_si128(below, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)),
                                                  _mm_cmpeq_epi8(x, _mm_set1_epi8(b)))));
}

#else

inline std::uint32_t high_bytes(const char* block) {
  std::uint32_t mask = 0;
  for (unsigned k = 0; k < block_size; ++k) mask |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[k]) >> 7) << k;
  return mask;
}

inline std::uint32_t bytes_below_or_equal(const char* block, unsigned char limit, char a, char b) {
  std::uint32_t mask = 0;
  for (unsigned k = 0; k < block_size; ++k) {
    const char c = block[k];
    mask |= static_cast<std::uint32_t>(static_cast<unsigned char>(c) < limit || c == a || c == b) << k;
  }
  return mask;
}

#endif

// The first quotation mark, backslash or control character of `text` from
// `from`, or its end: where a JSON string's plain run stops.
inline std::size_t first_json_special(std::string_view text, std::size_t from) {
  for (; from + block_size <= text.size(); from += block_size) {
    if (const std::uint32_t mask = bytes_below_or_equal(text.data() + from, 0x20, '"', '\\')) {
      return from + static_cast<unsigned>(std::countr_zero(mask));
    }
  }
  for (; from < text.size(); ++from) {
    const char c = text[from];
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return from;
  }
  return from;
}

}  // namespace orvane::base
