/*
 * Table-driven tests for GlobPattern and UrlPattern. Each case pairs an input with the expected
 * match or error text, and a failure prints the pattern and the input. The tables cover letter
 * case, whole-label matching, wildcards with no path rules, bracket and escape syntax, refused
 * patterns, and URL matching part by part.
 */
#include "access/patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::access {
namespace {

// Compiles a pattern the table expects to be valid. EXPECT rather than ASSERT is used because the
// helper returns a value, and the failure message names the pattern.
GlobPattern glob(std::string_view source) {
  Result<GlobPattern> p = GlobPattern::compile(source);
  EXPECT_TRUE(p.ok()) << source;
  return std::move(p).value();
}

TEST(GlobPattern, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    std::string_view pattern;
    std::string label;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", " main", false},
      {"main", "", false},
      {"main", std::string("main\0x", 6), false},  // not judged by its prefix
      {"main-*", "main-", true},
      {"main-*", "main-editor/child", true},  // '/' is an ordinary character
      {"*", ".hidden", true},                 // so is a leading '.'
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      {"[mM]ain", "Main", true},
      {"[!m]ain", "main", false},
      {"[[:digit:]]*", "2nd", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"[]]", "]", true},
      {"", "", true},
  };
  // Each pattern is compiled afresh for its case.
  for (const Case& c : cases) {
    EXPECT_EQ(glob(c.pattern).matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

// Each malformed pattern must fail with exactly this description. "[]" counts as unclosed because
// a ']' right after '[' is a member, not the end.
TEST(GlobPattern, RejectsMalformedPatternsWithAReason) {
  struct Case {
    std::string pattern;
    std::string_view description;
  } cases[] = {
      {"[main", "unclosed bracket expression"},
      {"ma[!", "unclosed bracket expression"},
      {"[]", "unclosed bracket expression"},
      {"[[:alpha:]", "unclosed bracket expression"},
      {"[[:alpha]]", "unclosed bracket expression"},
      {"[[:letter:]]", "unknown character class `letter`"},
      {"main\\", "pattern ends with an unfinished escape"},
      {std::string("ma\0in", 5), "pattern contains a NUL byte"},
  };
  for (const Case& c : cases) {
    Result<GlobPattern> p = GlobPattern::compile(c.pattern);
    // ASSERT stops the test before error() is read on a pattern that compiled.
    ASSERT_FALSE(p.ok()) << c.pattern;
    EXPECT_EQ(p.error().description, c.description) << c.pattern;
  }
  // After a successful compile, source() gives back the pattern text unchanged.
  EXPECT_EQ(glob("main").source(), "main");
}

TEST(UrlPattern, MatchesSchemeHostAndPathSeparately) {
  // One pattern is checked against many addresses. The failing cases are a different scheme, a
  // bare host, the host suffix moved into the path, a longer host and a port: the authority '*'
  // admits none of them.
  Result<UrlPattern> p = UrlPattern::compile("https://*.example.com/*");
  ASSERT_TRUE(p.ok());
  struct Case {
    std::string_view address;
    bool matches;
  } cases[] = {
      {"https://docs.example.com/", true},
      {"https://docs.example.com/a/b?q=1", true},
      {"https://docs.example.com", true},  // no path counts as "/"
      {"http://docs.example.com/", false},
      {"https://example.com/", false},
      {"https://evil.test/x.example.com/", false},  // the host wildcard stays in the host
      {"https://docs.example.com.evil.test/", false},
      {"https://docs.example.com:8443/", false},
      {"docs.example.com/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(p.value().matches(c.address), c.matches) << c.address;
  EXPECT_EQ(p.value().source(), "https://*.example.com/*");

  // With no path in the pattern its rest is "/", so only the root page is admitted and "/page" is
  // not.
  Result<UrlPattern> root = UrlPattern::compile("https://example.com");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root.value().matches("https://example.com/"));
  EXPECT_FALSE(root.value().matches("https://example.com/page"));
}

TEST(UrlPattern, RejectsPatternsWithoutSchemeOrHost) {
  // Each of these fails at a different step: no "://", an empty scheme, an empty authority, and an
  // authority with an unclosed bracket.
  for (std::string_view bad : {"example.com/*", "://example.com/", "https:///path", "https://[x/"}) {
    EXPECT_FALSE(UrlPattern::compile(bad).ok()) << bad;
  }
  // The message quotes the whole pattern text, not only the part that is missing.
  EXPECT_EQ(UrlPattern::compile("https:///x").error().description, "URL pattern has no host: `https:///x`");
}

}  // namespace
}  // namespace orvane::access
