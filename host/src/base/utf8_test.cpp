#include "base/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// A name's bytes to the page's form and back: every byte string comes back
// as it was, and only the bytes that are not UTF-8 change form.
TEST(FileNames, TravelAsLoneSurrogatesAndComeBackAsTheSameBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain.html", "plain.html"},
      {"caf\xC3\xA9 \xF0\x9F\x93\x96.txt", "caf\xC3\xA9 \xF0\x9F\x93\x96.txt"},
      {"caf\xE9.html", "caf\xED\xB3\xA9.html"},                      // U+DCE9
      {"\xFF\x80", "\xED\xB3\xBF\xED\xB2\x80"},                      // U+DCFF U+DC80
      {"\xED\xA0\x80", "\xED\xB3\xAD\xED\xB2\xA0\xED\xB2\x80"},      // a surrogate's bytes, each escaped
      {"\xE2\x82x", "\xED\xB3\xA2\xED\xB2\x82x"},                    // cut short
  };
  for (const auto& [bytes, carried] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(escape_name(bytes), carried);
    const Result<std::string> back = unescape_name(carried);
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(back.value(), bytes);
  }
}

// A text that no name was escaped into names no file: never another one.
TEST(FileNames, ASurrogateThatCarriesNoByteIsRefused) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\xED\xA0\x80", "the name holds U+D800, which stands for no byte of a file name"},
      {"\xED\xB1\xBF", "the name holds U+DC7F, which stands for no byte of a file name"},  // below the bytes' range
      {"\xED\xB3\x83\xED\xB2\xA9",  // C3 A9: "é" itself, spelt escaped
       "the name holds escaped bytes that spell a character, so it names another file"},
  };
  for (const auto& [text, reason] : cases) {
    const Result<std::string> back = unescape_name(text);
    ASSERT_FALSE(back.ok()) << testing::PrintToString(std::string(text));
    EXPECT_EQ(back.error().description, reason);
  }
}

TEST(Wtf8, LoneSurrogatesBecomeTheReplacementCharacterAndNothingElseChanges) {
  std::string wtf8;
  for (char32_t c : {U'a', char32_t{0xD800}, U'\u00E9', char32_t{0xDFFF}, U'\U0001F4D6'}) append_wtf8(wtf8, c);
  EXPECT_EQ(wtf8, "a\xED\xA0\x80\xC3\xA9\xED\xBF\xBF\xF0\x9F\x93\x96");
  EXPECT_EQ(find_surrogate(wtf8), 1u);
  EXPECT_EQ(replace_lone_surrogates(wtf8), "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x93\x96");
  // Hangul shares the lead byte: no surrogate there.
  EXPECT_EQ(find_surrogate("\xED\x95\x9C\xED\x9F\xBF"), std::string_view::npos);
}

// The bytes of UTF-16 code units in either order.
std::string utf16(std::u16string_view units, bool little_endian) {
  std::string out;
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

// Markup from another program: the form its bytes show, or none when they
// are no text, so that the page takes the plain text instead.
TEST(OutsideMarkup, IsMadeUtf8FromTheFormItsBytesShowOrIsNone) {
  const std::u16string words = u"<p>caf\u00e9 <b>\U0001F4D6</b></p>";
  const std::string utf8 = "<p>caf\xC3\xA9 <b>\xF0\x9F\x93\x96</b></p>";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> markup;
  };
  const Case cases[] = {
      {"UTF-8", utf8, utf8},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, utf8},
      {"UTF-16LE with a mark", utf16(u"\uFEFF" + words, true), utf8},
      {"UTF-16BE with a mark", utf16(u"\uFEFF" + words, false), utf8},
      {"UTF-16LE without a mark", utf16(words, true), utf8},
      {"UTF-16BE without a mark", utf16(words, false), utf8},
      {"UTF-16LE without a mark, characters with a NUL low byte", utf16(u"<p>\u0100\u3000\u4E00</p>", true),
       "<p>\xC4\x80\xE3\x80\x80\xE4\xB8\x80</p>"},
      {"UTF-8 ended by a NUL", utf8 + '\0', utf8},
      {"UTF-16LE ended by a NUL", utf16(words + u'\0', true), utf8},
      {"Latin-1", "<p>caf\xE9</p>", std::nullopt},
      {"a UTF-8 mark, then Latin-1", "\xEF\xBB\xBF<p>caf\xE9</p>", std::nullopt},
      {"UTF-16LE with a lone surrogate", utf16(u"<p>\xD83D</p>", true), std::nullopt},
      {"UTF-16BE with a mark, a half pair last", utf16(u"\uFEFF<p>\xD83D", false), std::nullopt},
      {"UTF-16LE cut inside a unit", utf16(words, true).substr(0, 9), std::nullopt},
      {"UTF-8 with a NUL inside", std::string("<p>a\0b</p>", 10), std::nullopt},
      {"nothing", "", std::nullopt},
      {"a mark alone", "\xFF\xFE", std::nullopt},
      {"NULs alone", std::string(4, '\0'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markup_as_utf8(c.bytes), c.markup) << c.what;
  }
}

}  // namespace
}  // namespace orvane::base
