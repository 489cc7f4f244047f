// Patterns that decide which windows, web views and remote pages a granted
// command admits.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::access {

// A glob matched against a whole label, byte by byte and case-sensitively,
// by the C library's fnmatch: '*', '?', bracket expressions and '\' escapes.
// Labels are names, not paths, so '/' and a leading '.' are ordinary
// characters (no FNM_PATHNAME, no FNM_PERIOD).
class GlobPattern {
 public:
  // Checks the syntax that fnmatch would otherwise read loosely: an unclosed
  // bracket expression, an unknown character class, a trailing escape or a
  // NUL byte is an error.
  static Result<GlobPattern> compile(std::string_view source);

  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }
  bool operator==(const GlobPattern&) const = default;

 private:
  explicit GlobPattern(std::string source) : source_(std::move(source)) {}
  std::string source_;  // checked, so fnmatch reads it as written
};

// A pattern over a remote page's address: "scheme://authority/rest", each of
// the three parts a glob of its own. Matching part by part keeps a wildcard
// in the host from reaching into the path ("https://*.example.com/*" does not
// admit "https://evil.test/x.example.com/"). A missing path counts as "/".
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view source);

  bool matches(std::string_view address) const;
  const std::string& source() const { return source_; }
  bool operator==(const UrlPattern&) const = default;

 private:
  UrlPattern(std::string source, GlobPattern scheme, GlobPattern authority, GlobPattern rest)
      : source_(std::move(source)), scheme_(std::move(scheme)), authority_(std::move(authority)),
        rest_(std::move(rest)) {}
  std::string source_;
  GlobPattern scheme_;
  GlobPattern authority_;
  GlobPattern rest_;
};

}  // namespace orvane::access
