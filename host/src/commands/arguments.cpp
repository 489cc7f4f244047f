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
  // Reads `owned`, and may give its buffer to the one string that is a
  // member of the outermost object and more than half of it.
  explicit Reader(std::string& owned) : text_(owned), owned_(&owned) {}

  bool document(Json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    if (at_ != text_.size()) return false;
    if (taken_) {
      // Now that the text after it has been read.
      owned_->resize(taken_size_);
      out[taken_key_] = std::move(*owned_);
    }
    return true;
  }

 private:
  bool value(Json& out, std::size_t depth) {
    const std::string* outer_key = std::exchange(outer_key_, nullptr);
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        const std::size_t start = at_ + 1;
        const std::size_t end = string_end(start);
        if (end == std::string_view::npos) return false;
        if (outer_key != nullptr && !taken_ && end - start > text_.size() / 2) {
          return string_in_place(start, end, *outer_key);
        }
        std::string text;
        if (!string(start, end, text)) return false;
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
      if (depth == 1 && owned_ != nullptr) {
        if (taken_ && key == taken_key_) taken_ = false;  // the last value of a key met twice is the one it keeps
        outer_key_ = &key;
      }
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
    const std::size_t start = at_ + 1;
    const std::size_t end = string_end(start);
    return end != std::string_view::npos && string(start, end, out);
  }

  // The string whose text is [start, end).
  bool string(std::size_t start, std::size_t end, std::string& out) {
    out.reserve(end - start);
    if (!unescape(start, end, [&](std::string_view piece) { out.append(piece); })) return false;
    at_ = end + 1;
    return true;
  }

  // The string whose text is [start, end) of the owned text: its text is
  // written from the buffer's start, over what has been read (it is never
  // longer than its escapes), and the text after it stays where it is. The
  // member `key` takes the buffer at the end; until then its value is null.
  bool string_in_place(std::size_t start, std::size_t end, const std::string& key) {
    char* buffer = owned_->data();
    std::size_t size = 0;
    const bool read = unescape(start, end, [&](std::string_view piece) {
      std::memmove(buffer + size, piece.data(), piece.size());
      size += piece.size();
    });
    if (!read) return false;
    taken_ = true;
    taken_key_ = key;
    taken_size_ = size;
    at_ = end + 1;
    return true;
  }

  // Where the string whose text starts at `start` ends (its closing quotation
  // mark), or npos when it does not.
  std::size_t string_end(std::size_t start) const {
    std::size_t end = start;
    for (;;) {
      end = base::first_json_special(text_, end);
      if (end == text_.size()) return std::string_view::npos;
      if (text_[end] == '"') return end;
      if (text_[end] != '\\') return std::string_view::npos;  // a control character
      end += 2;  // past what it escapes, a quotation mark perhaps
      if (end > text_.size()) return std::string_view::npos;
    }
  }

  // Gives the text of [start, end) to `put` in pieces, each written before
  // the text after it is read; false when it is not a string's.
  template <class Put>
  bool unescape(std::size_t start, std::size_t end, Put&& put) {
    for (std::size_t i = start; i < end;) {
      const void* found = std::memchr(text_.data() + i, '\\', end - i);
      const std::size_t slash = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : end;
      const std::string_view run = text_.substr(i, slash - i);
      // Escapes are ASCII, so no sequence runs across one.
      if (!base::is_valid_utf8(run)) return false;
      put(run);
      i = slash;
      if (i < end) {
        std::string character;
        if (!escape(i, end, character)) return false;
        put(character);
      }
    }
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
  std::string* owned_ = nullptr;
  // The key of the outermost object's member whose value is read next, when
  // it may take the owned buffer.
  const std::string* outer_key_ = nullptr;
  // Whether a member has taken the owned buffer: its key, and its length.
  bool taken_ = false;
  std::string taken_key_;
  std::size_t taken_size_ = 0;
};

}  // namespace

nlohmann::ordered_json parse_arguments(std::string_view text) {
  Json out;
  if (!Reader(text).document(out)) return Json(Json::value_t::discarded);
  return out;
}

nlohmann::ordered_json parse_arguments_in_place(std::string&& text) {
  Json out;
  if (!Reader(text).document(out)) return Json(Json::value_t::discarded);
  return out;
}

}  // namespace orvane::commands
