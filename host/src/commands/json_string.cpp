#include "commands/json_string.h"

#include "base/hex.h"
#include "base/utf8.h"
#include "base/words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvane::commands {
namespace {

// What each byte adds to its own length inside a JSON string: 1 for the
// two-character escapes, 5 for the other controls (\u00XX), else 0.
constexpr std::array<std::uint8_t, 256> escape_extra = [] {
  std::array<std::uint8_t, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[c] = 1;
  return extra;
}();

// The letter of the two-character escape of each byte that has one.
constexpr std::array<char, 256> short_escape = [] {
  std::array<char, 256> letter{};
  letter['"'] = '"';
  letter['\\'] = '\\';
  letter['\b'] = 'b';
  letter['\f'] = 'f';
  letter['\n'] = 'n';
  letter['\r'] = 'r';
  letter['\t'] = 't';
  return letter;
}();

// The bytes of a block that need an escape: below 0x20, '"' and '\\'.
std::uint32_t needing_escape(const char* block) { return base::bytes_below_or_equal(block, 0x20, '"', '\\'); }

unsigned first(std::uint32_t mask) { return static_cast<unsigned>(std::countr_zero(mask)); }

char* put_escape(char* out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  *out++ = '\\';
  if (const char letter = short_escape[c]) {
    *out++ = letter;
    return out;
  }
  for (char x : {'u', '0', '0', hex[c >> 4], hex[c & 15]}) *out++ = x;
  return out;
}

// The size of the text's escaped form, quotes not included.
std::size_t escaped_size(std::string_view text) {
  const char* bytes = text.data();
  std::size_t size = text.size(), i = 0;
  for (; i + base::block_size <= text.size(); i += base::block_size) {
    for (std::uint32_t mask = needing_escape(bytes + i); mask != 0; mask &= mask - 1) {
      size += escape_extra[static_cast<unsigned char>(bytes[i + first(mask)])];
    }
  }
  for (; i < text.size(); ++i) size += escape_extra[static_cast<unsigned char>(bytes[i])];
  return size;
}

// Writes the escaped form of the text at `out`, which lies apart from it,
// and returns its end. Byte by byte: the text may begin inside a sequence.
char* write_escaped(std::string_view text, char* out) {
  const char* bytes = text.data();
  std::size_t run = 0;  // the first byte not yet moved
  const auto escape = [&](std::size_t at) {
    std::memcpy(out, bytes + run, at - run);
    out = put_escape(out + (at - run), static_cast<unsigned char>(bytes[at]));
    run = at + 1;
  };
  std::size_t i = 0;
  for (; i + base::block_size <= text.size(); i += base::block_size) {
    for (std::uint32_t mask = needing_escape(bytes + i); mask != 0; mask &= mask - 1) escape(i + first(mask));
  }
  for (; i < text.size(); ++i) {
    if (escape_extra[static_cast<unsigned char>(bytes[i])] != 0) escape(i);
  }
  std::memcpy(out, bytes + run, text.size() - run);
  return out + (text.size() - run);
}

Error not_utf8() { return Error{std::string(not_utf8_reason)}; }

}  // namespace

std::string json_string(std::string_view text) {
  if (base::is_valid_utf8(text)) return json_string_of_valid_utf8(text);
  // The pieces between lone surrogates repaired and escaped, each surrogate
  // as its escape.
  std::string out = "\"";
  const auto piece = [&](std::string_view bytes) {
    const std::string repaired = base::repair_utf8(bytes);
    const std::size_t at = out.size();
    out.resize(at + escaped_size(repaired));
    write_escaped(repaired, out.data() + at);
  };
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t surrogate = base::surrogate_at(text, i);
    if (surrogate == 0) continue;
    piece(text.substr(run, i - run));
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(surrogate));
    out += escape;
    run = i + 3;
    i += 2;
  }
  piece(text.substr(run));
  out += '"';
  return out;
}

namespace {

// The four hex digits at `at`, or -1.
long hex_unit(std::string_view json, std::size_t at) {
  if (at + 4 > json.size()) return -1;
  long unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = base::hex_digit(json[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low_surrogate(long unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// The code point of the escape at `at` (a backslash and a 'u'), and its length.
std::pair<char32_t, std::size_t> unicode_escape(std::string_view json, std::size_t at) {
  const long unit = hex_unit(json, at + 2);
  if (unit < 0 || is_low_surrogate(unit)) return {0, 0};
  if (!is_high_surrogate(unit)) return {static_cast<char32_t>(unit), 6};
  if (json.substr(at + 6, 2) != "\\u") return {0, 0};
  const long low = hex_unit(json, at + 8);
  if (!is_low_surrogate(low)) return {0, 0};
  return {static_cast<char32_t>(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)), 12};
}

char simple_escape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

}  // namespace

bool json_string_to_text(std::string& json) {
  const std::string_view in(json);
  if (in.size() < 2 || in.front() != '"' || in.back() != '"') return false;
  const std::size_t end = in.size() - 1;
  // Checked whole first, so that a refusal leaves the JSON as it was.
  const std::string_view inside = in.substr(0, end);
  for (std::size_t i = base::first_json_special(inside, 1); i < end; i = base::first_json_special(inside, i)) {
    if (in[i] != '\\') return false;  // a quotation mark or a control character
    if (i + 1 < end && in[i + 1] == 'u') {
      const std::size_t length = unicode_escape(inside, i).second;
      if (length == 0) return false;
      i += length;
    } else if (i + 1 < end && simple_escape(in[i + 1]) != 0) {
      i += 2;
    } else {
      return false;
    }
  }
  // Then written over itself from the front: each run of plain bytes moved
  // whole, each escape as what it stands for.
  char* const out = json.data();
  std::size_t written = 0;
  for (std::size_t i = 1; i < end;) {
    const void* found = std::memchr(in.data() + i, '\\', end - i);
    const std::size_t run_end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - in.data()) : end;
    std::memmove(out + written, in.data() + i, run_end - i);
    written += run_end - i;
    i = run_end;
    if (i == end) break;
    if (in[i + 1] == 'u') {
      const auto [code, length] = unicode_escape(inside, i);
      std::string encoded;  // at most four bytes: no allocation
      base::append_wtf8(encoded, code);
      std::memcpy(out + written, encoded.data(), encoded.size());
      written += encoded.size();
      i += length;
    } else {
      out[written++] = simple_escape(in[i + 1]);
      i += 2;
    }
  }
  json.resize(written);
  return true;
}

std::string file_name_json(std::string_view name) { return json_string(base::escape_name(name)); }

std::string json_string_of_valid_utf8(std::string_view valid_utf8) {
  std::string out(escaped_size(valid_utf8) + 2, '"');
  write_escaped(valid_utf8, out.data() + 1);
  return out;
}

InPlaceJsonString::InPlaceJsonString(std::size_t expected) : room_(1 + expected / 8) {
  // One byte past the text to spare, and one more for the read that finds
  // the end: reading the expected text never regrows the buffer.
  buffer_.reserve(room_ + expected + 2);
  buffer_.resize(room_ + 1);
  buffer_[0] = '"';
}

std::span<char> InPlaceJsonString::next(std::size_t at_most) {
  const std::size_t used = room_ + length_ + 1;
  std::size_t count = std::min(at_most, buffer_.capacity() - used);
  if (count == 0) count = at_most;  // more than expected: the buffer grows
  buffer_.resize(used + count);
  return {buffer_.data() + room_ + length_, count};
}

void InPlaceJsonString::took(std::size_t count) {
  length_ += count;
  buffer_.resize(room_ + length_ + 1);
  advance(false);
}

void InPlaceJsonString::advance(bool at_end) {
  if (!valid_) return;
  // The state in locals while the loop runs, saved on the way out.
  char* const base = buffer_.data();
  const std::string_view text(base + room_, length_);
  std::size_t done = done_, out = out_, run = run_;
  base::Utf8Checker check = check_;
  // Moves the text from `run` up to `to` into the JSON. memmove: both lie
  // in the one buffer.
  const auto move_run = [&](std::size_t to) {
    if (to == run) return;
    std::memmove(base + out, text.data() + run, to - run);
    out += to - run;
    run = to;
  };
  // The escape of the byte at `at`, after the run before it; false when it
  // would overtake the text not yet moved.
  const auto escape = [&](std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (out + escape_extra[c] > room_ + run) return false;
    move_run(at);
    out = static_cast<std::size_t>(put_escape(base + out, c) - base);
    run = at + 1;
    return true;
  };
  const auto step = [&] {
    // Whole blocks with three bytes after them, for a sequence that runs
    // on; at the end, every whole block, then the rest. Once the room has
    // run out, the text is still checked as it comes.
    const std::size_t lookahead = at_end ? 0 : 3;
    for (; done + base::block_size + lookahead <= length_; done += base::block_size) {
      if (!check.block(text, done)) return valid_ = false;
      for (std::uint32_t mask = needing_escape(text.data() + done); fits_ && mask != 0; mask &= mask - 1) {
        fits_ = escape(done + first(mask));
      }
    }
    if (!at_end) return true;
    if (!check.rest(text, done)) return valid_ = false;
    for (; fits_ && done < length_; ++done) {
      if (escape_extra[static_cast<unsigned char>(text[done])] != 0) fits_ = escape(done);
    }
    return true;
  };
  // The text is in the cache now, so it is moved now, not later.
  if (step() && fits_) move_run(done);
  done_ = done;
  out_ = out;
  run_ = run;
  check_ = check;
}

Result<std::string> InPlaceJsonString::finish() && {
  advance(true);
  if (!valid_) return not_utf8();
  if (fits_) {
    buffer_[out_] = '"';
    buffer_.resize(out_ + 1);
    return std::move(buffer_);
  }
  // Out of room: the JSON made so far, then the rest of the text escaped,
  // in a buffer of their exact size.
  const std::string_view rest(buffer_.data() + room_ + run_, length_ - run_);
  std::string json(out_ + escaped_size(rest) + 1, '"');
  std::memcpy(json.data(), buffer_.data(), out_);
  write_escaped(rest, json.data() + out_);
  return json;
}

}  // namespace orvane::commands
