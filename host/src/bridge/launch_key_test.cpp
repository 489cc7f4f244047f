/*
 * Checks that generated keys are 32 lower-case hex digits and differ across 50 draws, that a key
 * matches only its exact text, and that the script's placeholder is filled.
 */
#include "bridge/launch_key.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::bridge {
namespace {

TEST(LaunchKey, IsSixteenFreshBytesAsHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    Result<LaunchKey> key = LaunchKey::generate();
    ASSERT_TRUE(key.ok()) << key.error().description;
    const std::string text = key.value().text();
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    seen.insert(text);
  }
  // Fifty distinct texts from fifty draws: any repeat would shrink the set.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(LaunchKey, MatchesOnlyItsOwnText) {
  // The last byte 255 checks that both nibbles of a high byte come out as "ff".
  const LaunchKey key = LaunchKey::from_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255});
  EXPECT_TRUE(key.matches("0102030405060708090a0b0c0d0e0fff"));
  // Rejected in turn: empty, one digit short, one digit too many, upper-case hex, and a changed
  // first digit.
  for (std::string_view other : {"", "0102030405060708090a0b0c0d0e0ff", "0102030405060708090a0b0c0d0e0fff0",
                                 "0102030405060708090A0B0C0D0E0FFF", "1102030405060708090a0b0c0d0e0fff"}) {
    EXPECT_FALSE(key.matches(other)) << other;
  }
}

TEST(LaunchKey, FillsTheBridgeScriptsPlaceholder) {
  const LaunchKey key = LaunchKey::from_bytes({});
  EXPECT_EQ(bridge_script_with_key("const key = '@ORVANE_LAUNCH_KEY@';", key),
            "const key = '00000000000000000000000000000000';");
}

}  // namespace
}  // namespace orvane::bridge
