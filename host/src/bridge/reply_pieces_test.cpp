/*
 * Tests piece_end on a table of small texts with an 8-byte piece, then cuts a long mixed text at
 * several piece sizes and checks every piece.
 */
#include "bridge/reply_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::bridge {
namespace {

const std::string kMark(kByteOrderMark);
const std::string kBook = "\xF0\x9F\x93\x96";  // four bytes

// Example, "four bytes across": the character starts at byte 6, so bytes 7 and 8 are continuation
// bytes and the cut steps back to 6; "marks to the end" gives 12 since the remaining 12 bytes fit
// no piece of 8 and the cut runs forward to the text's end.
TEST(PieceEnd, EndsBeforeACharacterOrAMarkThatWouldCrossAndPastARunOfMarksOnly) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t from;
    std::size_t end;
  } cases[] = {
      {"empty", "", 0, 0},
      {"short enough", "abcdefgh", 0, 8},
      {"plain", "abcdefghij", 0, 8},
      {"from the middle", std::string(20, 'a'), 8, 16},
      {"the last piece", std::string(20, 'a'), 16, 20},
      {"four bytes across", "abcdef" + kBook + "xy", 0, 6},
      {"two bytes across", "abcdefg\xC3\xA9z", 0, 7},
      {"a mark just after", "abcdefgh" + kMark + "z", 0, 7},
      {"a character, then a mark just after", "abcd" + kBook + kMark + "z", 0, 4},
      {"marks over the whole piece", kMark + kMark + kMark + kMark + kMark + "z", 0, 15},
      {"marks to the end", kMark + kMark + kMark + kMark, 0, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(piece_end(c.text, c.from, 8), c.end) << c.what;
}

TEST(PieceEnd, CutsEveryPieceSoThatEachReadsAsTextWithNoMarkFirst) {
  std::string text;
  // Mixes marks, four-byte and two-byte characters and ASCII so that, at each piece size, limits
  // fall inside characters and just before marks.
  for (int i = 0; i < 200; ++i) text += i % 7 == 0 ? kMark : i % 5 == 0 ? kBook : i % 3 == 0 ? "\xC3\xA9" : "a";
  for (const std::size_t piece : {4u, 5u, 8u, 13u}) {
    std::string joined;
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = piece_end(text, from, piece);
      // Each end must move forward, or the cutting loop would never finish.
      ASSERT_GT(end, from);
      const std::string_view cut = std::string_view(text).substr(from, end - from);
      if (from > 0) {
        // The first piece may begin with a mark; only a later piece would lose it when read.
        EXPECT_FALSE(cut.starts_with(kByteOrderMark)) << "piece " << piece << " at " << from;
      }
      // No piece may start on a continuation byte, that is, inside a character.
      EXPECT_NE(static_cast<unsigned char>(cut.front()) & 0xC0, 0x80u) << "piece " << piece << " at " << from;
      joined += cut;
      from = end;
    }
    // Joining the pieces gives back the whole text, so no byte is lost or repeated.
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace orvane::bridge
