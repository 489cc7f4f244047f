#include "base/utf8.h"

#include <gtest/gtest.h>

namespace orvane::base {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(Utf8, RepairReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view in;
    std::string out;  // "?" stands for U+FFFD
  };
  const Case cases[] = {
      {"", ""},
      {"plain \xC3\xA9 \xF4\x8F\xBF\xBF", "plain \xC3\xA9 \xF4\x8F\xBF\xBF"},
      {"caf\xE9!", "caf?!"},
      {"\xC0\x80", "??"},          // overlong
      {"\xED\xA0\x80", "???"},     // surrogate
      {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
      {"\xE2\x82", "?"},           // cut short at the end
      {"\xF0\x9F\x98" "a", "?a"},  // cut short before ASCII
      {"\xFF\xFE", "??"},
  };
  for (const Case& c : cases) {
    std::string want;
    for (char ch : c.out) ch == '?' ? want.append(kFffd) : want.append(1, ch);
    EXPECT_EQ(repair_utf8(c.in), want) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(is_valid_utf8(c.in), want == c.in) << testing::PrintToString(std::string(c.in));
    // At every offset in a 16-byte block, at the end of a long text or
    // before more of it: the check goes a block at a time.
    for (std::size_t offset = 0; offset < 20; ++offset) {
      for (const std::string& after : {std::string(), std::string(20, 'b')}) {
        const std::string padded = std::string(offset, 'a') + std::string(c.in) + after;
        EXPECT_EQ(is_valid_utf8(padded), want == c.in) << testing::PrintToString(padded);
      }
    }
  }
}

}  // namespace
}  // namespace orvane::base
