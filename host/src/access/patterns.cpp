/*
 * Checks and matches glob patterns for labels, and URL patterns for page addresses.
 * GlobPattern::compile walks the source once, stepping over escape pairs and handing each '[' to
 * bracket_end, and stores the pattern only when that scan succeeds. fnmatch then does the
 * matching. UrlPattern cuts both the pattern and the address with split_url into scheme, authority
 * and rest, and compiles each part as a glob of its own. An address matches only when all three of
 * its parts match.
 */
#include "access/patterns.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <optional>

namespace orvane::access {
namespace {

// The only names accepted inside "[:...:]". Any other name makes compile fail instead of being
// handed to fnmatch.
constexpr std::array<std::string_view, 12> posix_classes = {
    "alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print", "punct", "space", "upper", "xdigit"};

// Finds the end of the bracket expression that opens at `open`; returns the
// index just past its ']' or an error.
Result<std::size_t> bracket_end(std::string_view p, std::size_t open) {
  std::size_t i = open + 1;
  // A '!' or '^' right after '[' negates the set. It is stepped over so that a ']' after it still
  // counts as a member, as in "[!]]".
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a leading ']' is a member
  while (i < p.size()) {
    char c = p[i];
    if (c == ']') return i + 1;
    // An escaped byte inside the set is taken as a pair, so "\]" does not close the expression.
    if (c == '\\') {
      if (i + 1 >= p.size()) break;
      i += 2;
      continue;
    }
    // "[:", "[." and "[=" open a class, collating symbol or equivalence class, and their own ']'
    // must not end the expression. The search jumps to the matching ":]", ".]" or "=]". For
    // "[[:digit:]x]", close lands on ":]" and i moves on to the 'x'.
    if (c == '[' && i + 1 < p.size() && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '=')) {
      char kind = p[i + 1];
      std::size_t close = p.find(std::string{kind, ']'}, i + 2);
      if (close == std::string_view::npos) break;
      if (kind == ':') {
        std::string_view name = p.substr(i + 2, close - (i + 2));
        // Only character class names are checked against the list; collating and equivalence names
        // pass as written.
        if (std::find(posix_classes.begin(), posix_classes.end(), name) == posix_classes.end()) {
          return Error{"unknown character class `" + std::string(name) + "`"};
        }
      }
      i = close + 2;
      continue;
    }
    ++i;
  }
  // Reached when the text runs out, when a backslash is the last byte, or when a class opener has
  // no closer. "[[:alpha]]" ends here because ":]" is never found.
  return Error{"unclosed bracket expression"};
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

struct UrlParts {
  std::string_view scheme;
  std::string_view authority;
  std::string rest;
};

std::optional<UrlParts> split_url(std::string_view url) {
  // The pattern and the address are split at the first "://".
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view tail = url.substr(sep + 3);
  std::size_t end = tail.find_first_of("/?#");
  if (end == std::string_view::npos) end = tail.size();
  std::string_view rest = tail.substr(end);
  std::string slash = rest.starts_with('/') ? "" : "/";
  // Scheme and authority are views into url and must not outlive it; only rest owns its text.
  return UrlParts{url.substr(0, sep), tail.substr(0, end), slash.append(rest)};
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view source) {
  if (has_nul(source)) return Error{"pattern contains a NUL byte"};
  for (std::size_t i = 0; i < source.size();) {
    // A backslash takes the next byte with it, so an escaped '[' never reaches bracket_end.
    if (source[i] == '\\') {
      if (i + 1 >= source.size()) return Error{"pattern ends with an unfinished escape"};
      i += 2;
    } else if (source[i] == '[') {
      Result<std::size_t> end = bracket_end(source, i);
      if (!end) return end.error();
      i = end.value();
    } else {
      ++i;
    }
  }
  return GlobPattern(std::string(source));
}

bool GlobPattern::matches(std::string_view text) const {
  // fnmatch reads C strings: a label with a NUL in it would match by its
  // prefix alone.
  if (has_nul(text)) return false;
  // text is a view with no terminator of its own, so it is copied into a std::string to give
  // fnmatch a NUL-terminated argument. fnmatch returns 0 on a match.
  return fnmatch(source_.c_str(), std::string(text).c_str(), 0) == 0;
}

Result<UrlPattern> UrlPattern::compile(std::string_view source) {
  std::optional<UrlParts> parts = split_url(source);
  // A missing "://" and an empty scheme, as in "://example.com/", are refused alike.
  if (!parts || parts->scheme.empty()) return Error{"URL pattern has no scheme: `" + std::string(source) + "`"};
  if (parts->authority.empty()) return Error{"URL pattern has no host: `" + std::string(source) + "`"};
  Result<GlobPattern> scheme = GlobPattern::compile(parts->scheme);
  if (!scheme) return scheme.error();
  Result<GlobPattern> authority = GlobPattern::compile(parts->authority);
  if (!authority) return authority.error();
  Result<GlobPattern> rest = GlobPattern::compile(parts->rest);
  if (!rest) return rest.error();
  return UrlPattern(std::string(source), std::move(scheme).value(), std::move(authority).value(),
                    std::move(rest).value());
}

bool UrlPattern::matches(std::string_view address) const {
  // An address without "://" matches no pattern. A port stays in the authority, so "*.example.com"
  // does not admit "docs.example.com:8443".
  std::optional<UrlParts> parts = split_url(address);
  return parts && scheme_.matches(parts->scheme) && authority_.matches(parts->authority) &&
         rest_.matches(parts->rest);
}

}  // namespace orvane::access
