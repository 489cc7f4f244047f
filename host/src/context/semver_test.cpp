/*
 * Checks parse_version against valid texts, which must yield the expected fields and print back
 * unchanged, and against invalid texts, which must fail with the exact error text.
 */
#include "context/semver.h"

#include <gtest/gtest.h>

namespace orvane::context {
namespace {

// The cases include the largest 64-bit major, and identifiers made of hyphens or starting with
// zeros where that is allowed.
TEST(Version, ReadsAndWritesBackValidVersions) {
  struct Case {
    std::string_view text;
    Version parsed;
  } cases[] = {
      {"0.1.1", {0, 1, 1, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.2.3-alpha.1+build.5", {1, 2, 3, "alpha.1", "build.5"}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-0a.00a", {1, 0, 0, "0a.00a", ""}},  // alphanumeric, so zeros may lead
      {"1.0.0+001.0100", {1, 0, 0, "", "001.0100"}},  // build identifiers may lead with zeros
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    Result<Version> v = parse_version(c.text);
    // ASSERT ends the test on a failed parse before value() is read.
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().description;
    EXPECT_EQ(v.value(), c.parsed) << c.text;
    // The round trip holds because the parts keep the text as given, including leading zeros in
    // build identifiers.
    EXPECT_EQ(to_string(v.value()), c.text);
  }
}

// The cases reach each step of the parse: the empty check, a missing dot, a bad number, a bad or
// empty identifier, and leftover text after the patch.
TEST(Version, RejectsEverythingElseWithAReason) {
  struct Case {
    std::string_view text;
    std::string_view description;
  } cases[] = {
      {"", "empty string, expected a semantic version"},
      {"1", "unexpected end of input after the major version"},
      {"1.2", "unexpected end of input after the minor version"},
      {"1.2.", "unexpected end of input while reading the patch version"},
      {"1..3", "unexpected character '.' while reading the minor version"},
      {"01.2.3", "leading zero in the major version"},
      {"1.02.3", "leading zero in the minor version"},
      {"1.2.03", "leading zero in the patch version"},
      {"1.2.3.4", "unexpected character '.' after the patch version"},
      {"1.2.3-", "empty identifier in the pre-release part"},
      {"1.2.3-a..b", "empty identifier in the pre-release part"},
      {"1.2.3-a.", "empty identifier in the pre-release part"},
      {"1.2.3+", "empty identifier in the build metadata"},
      {"1.2.3+a..b", "empty identifier in the build metadata"},
      {"1.2.3-01", "leading zero in the numeric identifier `01` of the pre-release part"},
      {"1.2.3-a_b", "unexpected character '_' in the pre-release part"},
      {"1.2.3+a+b", "unexpected character '+' in the build metadata"},
      {"1.2.3-\xce\xb1", "unexpected character 0xce in the pre-release part"},
      {"v1.2.3", "unexpected character 'v' while reading the major version"},
      {" 1.2.3", "unexpected character ' ' while reading the major version"},
      {"1.2.3 ", "unexpected character ' ' after the patch version"},
      {"-1.2.3", "unexpected character '-' while reading the major version"},
      {"18446744073709551616.0.0", "the major version is too large for 64 bits"},
  };
  for (const Case& c : cases) {
    Result<Version> v = parse_version(c.text);
    // ASSERT_FALSE ends the test before the error of a text that wrongly parsed is read.
    ASSERT_FALSE(v.ok()) << c.text;
    // The errors are compared as whole texts, so any change of wording in parse_version must be
    // made here too.
    EXPECT_EQ(v.error().description, c.description) << c.text;
  }
}

}  // namespace
}  // namespace orvane::context
