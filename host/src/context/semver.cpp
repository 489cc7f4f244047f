/*
 * Parses and prints semantic versions with a cursor over the text. parse_version drives a Reader
 * through major, dot, minor, dot and patch, then an optional '-' pre-release part and an optional
 * '+' build part, and finally requires the text to be used up. Each step returns an Error that
 * names the part being read, so the first problem found is the one reported.
 */
#include "context/semver.h"

#include <charconv>
#include <cstdio>

namespace orvane::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Printable ASCII is shown in quotes; any other byte is shown as 0x and two hex digits, one byte
// at a time.
std::string shown(char c) {
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(c));
  return hex;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Takes the longest run of digits. A lone 0 is accepted, but "01" is refused before conversion.
  Result<std::uint64_t> number(const char* part) {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty()) {
      if (pos_ >= text_.size()) {
        return Error{std::string("unexpected end of input while reading the ") + part + " version"};
      }
      return Error{"unexpected character " + shown(text_[pos_]) + " while reading the " + part + " version"};
    }
    if (digits.size() > 1 && digits[0] == '0') return Error{std::string("leading zero in the ") + part + " version"};
    std::uint64_t value = 0;
    // from_chars reports out-of-range above 18446744073709551615, so "18446744073709551616" fails
    // here.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) {
      return Error{std::string("the ") + part + " version is too large for 64 bits"};
    }
    return value;
  }

  // The Result only tells success from error; the true value carries nothing more.
  Result<bool> dot(const char* after) {
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      return true;
    }
    if (pos_ >= text_.size()) return Error{std::string("unexpected end of input after the ") + after + " version"};
    return Error{"unexpected character " + shown(text_[pos_]) + " after the " + after + " version"};
  }

  // Identifiers up to `stop` or the end; numeric ones are checked for leading
  // zeros only in the pre-release part.
  Result<std::string> identifiers(const char* part, std::string_view stop, bool numeric_rules) {
    std::size_t start = pos_;
    std::size_t ident = pos_;
    for (;;) {
      // The end of the text or a character in stop ends the whole part, while a dot ends only the
      // current identifier.
      bool at_end = pos_ >= text_.size() || stop.find(text_[pos_]) != std::string_view::npos;
      if (at_end || text_[pos_] == '.') {
        std::string_view id = text_.substr(ident, pos_ - ident);
        if (id.empty()) return Error{std::string("empty identifier in the ") + part};
        bool numeric = id.find_first_not_of("0123456789") == std::string_view::npos;
        if (numeric_rules && numeric && id.size() > 1 && id[0] == '0') {
          return Error{"leading zero in the numeric identifier `" + std::string(id) + "` of the " + part};
        }
        // Returns the whole span from the part's start, dots included, not a list of identifiers.
        if (at_end) return std::string(text_.substr(start, pos_ - start));
        // Steps over the dot and starts the next identifier after it, so "a." ends with an empty
        // identifier and is refused.
        ident = ++pos_;
        continue;
      }
      if (!is_identifier_char(text_[pos_])) {
        return Error{"unexpected character " + shown(text_[pos_]) + " in the " + part};
      }
      ++pos_;
    }
  }

  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool done() const { return pos_ >= text_.size(); }
  // Valid only while done() is false.
  char current() const { return text_[pos_]; }
  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) return Error{"empty string, expected a semantic version"};
  Reader r(text);
  Version v;
  Result<std::uint64_t> major = r.number("major");
  if (!major) return major.error();
  v.major = major.value();
  if (Result<bool> d = r.dot("major"); !d) return d.error();
  Result<std::uint64_t> minor = r.number("minor");
  if (!minor) return minor.error();
  v.minor = minor.value();
  if (Result<bool> d = r.dot("minor"); !d) return d.error();
  Result<std::uint64_t> patch = r.number("patch");
  if (!patch) return patch.error();
  v.patch = patch.value();

  if (r.at('-')) {
    r.skip();
    // A '+' ends the pre-release part so that build metadata can follow; only this part refuses
    // numeric identifiers with leading zeros.
    Result<std::string> pre = r.identifiers("pre-release part", "+", true);
    if (!pre) return pre.error();
    v.pre_release = std::move(pre).value();
  }
  if (r.at('+')) {
    r.skip();
    // With no stop characters, a second '+' is not an end and is refused as an invalid character.
    Result<std::string> build = r.identifiers("build metadata", "", false);
    if (!build) return build.error();
    v.build = std::move(build).value();
  }
  if (!r.done()) return Error{"unexpected character " + shown(r.current()) + " after the patch version"};
  return v;
}

std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.patch);
  if (!v.pre_release.empty()) out += '-' + v.pre_release;
  if (!v.build.empty()) out += '+' + v.build;
  return out;
}

}  // namespace orvane::context
