#include "commands/arguments.h"

#include "base/hex.h"
#include "base/utf8.h"
#include "base/words.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace orvane::commands {
namespace {

using Json = nlohmann::ordered_json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool document(Json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return at_ == text_.size();
  }

 private:
  bool value(Json& out, std::size_t depth) {
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        return word("true", Json(true), out);
      case 'f':
        return word("false", Json(false), out);
      case 'n':
        return word("null", Json(nullptr), out);
      default:
        return number(out);
    }
  }

  bool object(Json& out, std::size_t depth) {
    if (depth > max_argument_depth) return false;
    ++at_;
    out = Json::object();
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      std::string key;
      if (at_ == text_.size() || text_[at_] != '"' || !string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      Json member;
      if (!value(member, depth)) return false;
      out[std::move(key)] = std::move(member);
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(Json& out, std::size_t depth) {
    if (depth > max_argument_depth) return false;
    ++at_;
    out = Json::array();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      Json element;
      if (!value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // A string: first its end, so that its text is allocated once (no escape
  // is shorter than what it stands for), then its text, a run between
  // escapes at a time.
  bool string(std::string& out) {
    const std::size_t start = ++at_;
    std::size_t end = start;
    for (;;) {
      end = base::first_json_special(text_, end);
      if (end == text_.size()) return false;
      if (text_[end] == '"') break;
      if (text_[end] != '\\') return false;  // a control character
      end += 2;  // past what it escapes, a quotation mark perhaps
      if (end > text_.size()) return false;
    }
    out.reserve(end - start);
    for (std::size_t i = start; i < end;) {
      const void* found = std::memchr(text_.data() + i, '\\', end - i);
      const std::size_t slash = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : end;
      const std::string_view run = text_.substr(i, slash - i);
      // Escapes are ASCII, so no sequence runs across one.
      if (!base::is_valid_utf8(run)) return false;
      out.append(run);
      i = slash;
      if (i < end && !escape(i, end, out)) return false;
    }
    at_ = end + 1;
    return true;
  }

  // The escape at `i`, before `end`; `i` moves past it.
  bool escape(std::size_t& i, std::size_t end, std::string& out) {
    const char c = text_[i + 1];
    const char* plain = std::strchr("\"\\/bfnrt", c);
    if (c != '\0' && plain != nullptr) {
      out.push_back("\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"]);
      i += 2;
      return true;
    }
    if (c != 'u') return false;
    char32_t unit = 0;
    if (!code_unit(i, end, unit)) return false;
    // A pair is one character; either half alone stays a lone surrogate.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < end && text_[i] == '\\' && text_[i + 1] == 'u') {
      std::size_t next = i;
      char32_t low = 0;
      if (code_unit(next, end, low) && low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i = next;
      }
    }
    base::append_wtf8(out, unit);
    return true;
  }

  // The four hex digits of "\uXXXX" at `i`; `i` moves past them.
  bool code_unit(std::size_t& i, std::size_t end, char32_t& unit) {
    if (end - i < 6) return false;
    unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      const int digit = base::hex_digit(text_[i + k]);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<char32_t>(digit);
    }
    i += 6;
    return true;
  }

  // A number as the grammar has it, read by nlohmann, so that its type
  // (integer, unsigned or float) is the one its own reader would give.
  bool number(Json& out) {
    const std::size_t start = at_;
    take('-');
    if (!take('0') && !digits()) return false;
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    const std::string_view lexeme = text_.substr(start, at_ - start);
    out = Json::parse(lexeme.begin(), lexeme.end(), nullptr, false);
    return !out.is_discarded();
  }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    return at_ > start;
  }

  bool word(std::string_view spelt, Json value, Json& out) {
    if (text_.substr(at_, spelt.size()) != spelt) return false;
    at_ += spelt.size();
    out = std::move(value);
    return true;
  }

  bool take(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

nlohmann::ordered_json parse_arguments(std::string_view text) {
  Json out;
  if (!Reader(text).document(out)) return Json(Json::value_t::discarded);
  return out;
}

}  // namespace orvane::commands
