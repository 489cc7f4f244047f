#include "commands/json_string.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orvane::commands {
namespace {

// The text fed to an InPlaceJsonString in pieces of `piece` bytes, made for
// `expected` bytes, as read_file feeds it a file.
Result<std::string> built(const std::string& text, std::size_t piece, std::size_t expected) {
  InPlaceJsonString json(expected);
  for (std::size_t at = 0; at < text.size();) {
    const std::span<char> space = json.next(piece);
    const std::size_t count = std::min(space.size(), text.size() - at);
    std::memcpy(space.data(), text.data() + at, count);
    json.took(count);
    at += count;
  }
  return std::move(json).finish();
}

// What a JSON library writes for the text, or that it is not UTF-8.
std::string reference(const std::string& text) {
  try {
    return nlohmann::ordered_json(text).dump();
  } catch (const nlohmann::json::type_error&) {
    return "<not UTF-8>";
  }
}

std::string outcome(const Result<std::string>& json) {
  if (json) return json.value();
  return json.error().description == "stream did not contain valid UTF-8" ? "<not UTF-8>" : json.error().description;
}

// Each text in pieces from one byte to whole, and made for sizes below,
// at and above its own: the pieces and blocks fall on every kind of byte,
// and the room before the text ranges from plenty to none.
void expect_built_as_the_library_writes(const std::string& text) {
  const std::string want = reference(text);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{19}, std::size_t{4096}}) {
    for (std::size_t expected : {std::size_t{0}, text.size() / 2, text.size(), text.size() * 2}) {
      ASSERT_EQ(outcome(built(text, piece, expected)), want)
          << ::testing::PrintToString(text) << " in pieces of " << piece << ", made for " << expected;
    }
  }
}

TEST(InPlaceJsonString, WritesWhatAJsonLibraryWrites) {
  const std::string texts[] = {
      "",
      "plain prose, no escapes at all, and long enough for a few blocks of it",
      "In the beginning God created the heaven and the earth.\r\nAnd the earth was without form.\r\n",
      "q\"b\\s/ \b\f\n\r\t",
      std::string("\0\x01\x1f\x7f", 4),
      std::string(15, 'a') + "\xC3\xA9" + std::string(15, 'b') + "\xE2\x82\xAC" + std::string(14, 'c') + "\xF0\x9F\x93\x96",
      std::string(2000, '"'),                  // needs twice the room: goes on in a second buffer
      std::string(300, '\0') + "after",        // six bytes for each
      std::string(5000, 'x') + "\"\"\"" + std::string(3, '\n'),
      "\xEF\xBB\xBF" "BOM first",
  };
  for (const std::string& text : texts) expect_built_as_the_library_writes(text);
}

TEST(InPlaceJsonString, RefusesTextThatIsNotUtf8WhereverTheBadByteFalls) {
  const std::string texts[] = {
      "\xFF",
      std::string(40, 'a') + "\xC3",                     // cut short at the end
      std::string(13, 'a') + "\xE2\x82" + "z" + std::string(30, 'a'),
      std::string(16, 'a') + "\xED\xA0\x80",            // a surrogate
      std::string(3000, '"') + "\x80",                   // in the part that went to a second buffer
      "ok then \xC3(",
  };
  for (const std::string& text : texts) expect_built_as_the_library_writes(text);
}

// Texts of random fragments: escapes, multibyte sequences and now and then a
// bad byte, at every offset in a block and a piece.
TEST(InPlaceJsonString, AgreesWithTheLibraryOnRandomTexts) {
  const std::vector<std::string> fragments = {"word ", "a", "\r\n", "\n", "\"", "\\", "\x01", "\t", "\xC3\xA9",
                                              "\xE2\x80\x94", "\xF0\x9F\x98\x80", std::string(17, 'z')};
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) text += fragments[random() % fragments.size()];
    if (round % 10 == 9) text.insert(random() % (text.size() + 1), 1, '\xFF');
    expect_built_as_the_library_writes(text);
  }
}

TEST(JsonStringToText, GivesTheTextOfWhatJsonStringsWrite) {
  const std::vector<std::string> texts = {"", "plain", "line\r\nend\ttab \"quoted\" back\\slash",
                                          std::string("nul \0 and \x01\x1f", 12), "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"};
  for (const std::string& text : texts) {
    std::string json = json_string(text);
    ASSERT_TRUE(json_string_to_text(json)) << ::testing::PrintToString(text);
    EXPECT_EQ(json, text);
  }
}

TEST(JsonStringToText, ReadsEveryEscapeAndRefusesWhatIsNotOneWellFormedString) {
  struct Case {
    std::string json;
    const char* text;  // null: refused, and the JSON left as it was
  };
  const Case cases[] = {
      {R"("\u00e9\u2014\ud83d\ude00\/\b\f")", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80/\b\f"},
      {R"("\u0041\u00410")", "AA0"},
      {R"("a\ud800")", nullptr},         // a lone high surrogate
      {R"("\udc00b")", nullptr},         // a lone low one
      {R"("\ud800\u0041")", nullptr},   // a high one before no low one
      {R"("\ud800\\udc00")", nullptr},  // nor before an escaped backslash
      {R"("\u12")", nullptr},
      {R"("\x")", nullptr},
      {R"("ends in \")", nullptr},
      {R"("one" "two")", nullptr},
      {R"("inner " quote")", nullptr},
      {"\"raw \n break\"", nullptr},
      {R"(unquoted)", nullptr},
      {R"(")", nullptr},
      {R"(["array"])", nullptr},
  };
  for (const Case& c : cases) {
    std::string json = c.json;
    const bool read = json_string_to_text(json);
    if (c.text == nullptr) {
      EXPECT_FALSE(read) << c.json;
      EXPECT_EQ(json, c.json);
    } else {
      EXPECT_TRUE(read) << c.json;
      EXPECT_EQ(json, c.text) << c.json;
    }
  }
}

}  // namespace
}  // namespace orvane::commands
