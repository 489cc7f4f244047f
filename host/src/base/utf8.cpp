#include "base/utf8.h"

#include <cstdio>

namespace orvane::base {
namespace {

// Length of the well-formed sequence at the start of s, or 0 when it is
// ill-formed; *bad is then the length of its maximal subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t* bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    const bool ok = i < s.size() && byte(i) >= (i == 1 ? lo : 0x80) && byte(i) <= (i == 1 ? hi : 0xBF);
    if (!ok) {
      *bad = i;
      return 0;
    }
  }
  return need;
}

// The text without the NULs that end it.
std::string_view before_final_nuls(std::string_view text) {
  const std::size_t last = text.find_last_not_of('\0');
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::optional<std::string> utf8_markup(std::string_view bytes) {
  bytes = before_final_nuls(bytes);
  if (bytes.empty() || !is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

// Nothing at a lone surrogate or an odd byte at the end.
std::optional<std::string> utf16_markup(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](std::size_t at) -> char32_t {
    const char32_t first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? (second << 8 | first) : (first << 8 | second);
  };
  std::string out;
  out.reserve(bytes.size() / 2 * 3);
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const char32_t low = at + 2 < bytes.size() ? unit(at + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    append_wtf8(out, c);
  }
  out.resize(before_final_nuls(out).size());
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> markup_as_utf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_markup(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16_markup(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return utf16_markup(bytes.substr(2), false);
  if (before_final_nuls(bytes).find('\0') == std::string_view::npos) return utf8_markup(bytes);
  // Markup is mostly ASCII, whose characters have a NUL for their high byte:
  // after them in little-endian order, before them in big-endian.
  std::size_t after = 0, before = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\0') ++(at % 2 == 1 ? after : before);
  }
  // Markup has tags: read so, a text without one came from bytes that were
  // no UTF-16 (UTF-8 with a stray NUL).
  std::optional<std::string> markup = utf16_markup(bytes, after >= before);
  if (markup && markup->find('<') == std::string::npos) return std::nullopt;
  return markup;
}

bool is_valid_utf8(std::string_view bytes) {
  Utf8Checker check;
  std::size_t at = 0;
  for (; at + block_size <= bytes.size(); at += block_size) {
    if (!check.block(bytes, at)) return false;
  }
  return check.rest(bytes, at);
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes.substr(i), &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

void append_wtf8(std::string& out, char32_t c) {
  const auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::size_t find_surrogate(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('\xED', from); at != std::string_view::npos; at = text.find('\xED', at + 1)) {
    if (surrogate_at(text, at) != 0) return at;
  }
  return std::string_view::npos;
}

std::string replace_lone_surrogates(std::string text) {
  for (std::size_t at = find_surrogate(text); at != std::string::npos; at = find_surrogate(text, at + 3)) {
    text.replace(at, 3, "\xEF\xBF\xBD");
  }
  return text;
}

std::string escape_name(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes.substr(i), &bad);
    if (n != 0) {
      out.append(bytes, i, n);
      i += n;
      continue;
    }
    for (std::size_t end = i + bad; i < end; ++i) append_wtf8(out, 0xDC00 + static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

Result<std::string> unescape_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t surrogate = surrogate_at(text, i);
    if (surrogate == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (surrogate < 0xDC80 || surrogate > 0xDCFF) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "the name holds U+%04X, which stands for no byte of a file name",
                    static_cast<unsigned>(surrogate));
      return Error{reason};
    }
    out.push_back(static_cast<char>(surrogate - 0xDC00));
    escaped = true;
    i += 3;
  }
  // Only the bytes that are not UTF-8 travel escaped: anything else is
  // another spelling, and its bytes would name another file.
  if (escaped && escape_name(out) != text) {
    return Error{"the name holds escaped bytes that spell a character, so it names another file"};
  }
  return out;
}

}  // namespace orvane::base
