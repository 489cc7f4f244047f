#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::commands {
namespace {

using Json = nlohmann::ordered_json;

// Where the text is JSON that a UTF-8 reader takes, the value is the one it
// gives: the same types, numbers and key order.
TEST(Arguments, ReadWhatAJsonLibraryReads) {
  const char* texts[] = {
      R"({"path":"/tmp/a.html","contents":"<p class=\"x\">a\\b</p>\r\n\t"})",
      R"( { "z" : 1 , "a" : [ true , false , null , { } , [ ] ] } )",
      R"({"n":[0,-0,7,-12,18446744073709551615,-9223372036854775808,1.5,-2e-3,3e+2,123456789012345678901234]})",
      R"(["caf\u00e9 \u00E9 é","\ud83d\udcd6 📖","\u0000nul","\/\b\f\n\r\t\"\\"])",
      R"({"k":1,"k":2,"j":3})",
      R"("a lone string")",
      "17",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Json want = Json::parse(text);
    const Json got = parse_arguments(text);
    EXPECT_EQ(got.dump(), want.dump());
    EXPECT_EQ(got, want);
  }
  // A number beyond a double: refused as nlohmann refuses it.
  EXPECT_TRUE(parse_arguments("[1E400]").is_discarded());
}

TEST(Arguments, RefuseWhatIsNotStrictJson) {
  const std::string texts[] = {
      "",
      " ",
      "{",
      R"({"a":1,})",
      "[1,]",
      "{'a':1}",
      R"({"a" 1})",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[1e]",
      "[+1]",
      "tru",
      "nul",
      "[NaN]",
      R"({"a":1} x)",
      "\xEF\xBB\xBF{}",             // a byte order mark
      "[\"a\nb\"]",                 // a control character in a string
      R"(["\x"])",                  // no such escape
      R"(["\u12"])",                // cut short
      R"(["\u12g4"])",
      R"(["abc)",
      R"(["abc\"])",
      "[\"caf\xE9\"]",              // not UTF-8
      "[\"\xED\xA0\x80\"]",         // a surrogate written out, not escaped
      std::string("[\"a\0b\"]", 7),
  };
  for (const std::string& text : texts) {
    EXPECT_TRUE(parse_arguments(text).is_discarded()) << ::testing::PrintToString(text);
  }
}

// JSON.stringify escapes a lone surrogate; the string keeps it, in WTF-8.
TEST(Arguments, KeepLoneSurrogatesAndJoinPairs) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("caf\udce9.html")", "caf\xED\xB3\xA9.html"},
      {R"("\ud800")", "\xED\xA0\x80"},
      {R"("\uDBFF\u0041")", "\xED\xAF\xBF" "A"},               // a high half, then no low one
      {R"("\udc00\ud800")", "\xED\xB0\x80\xED\xA0\x80"},       // a low half before a high one
      {R"("\ud800\ud800\udc00")", "\xED\xA0\x80\xF0\x90\x80\x80"},  // the second high half pairs
      {R"("\uD83D\uDCD6")", "\xF0\x9F\x93\x96"},
      {R"("\ud83d\\udcd6")", "\xED\xA0\xBD\\udcd6"},           // an escaped backslash, not a second escape
  };
  for (const auto& [text, want] : cases) {
    const Json got = parse_arguments(text);
    ASSERT_TRUE(got.is_string()) << text;
    EXPECT_EQ(got.get<std::string>(), want) << text;
  }
  const Json object = parse_arguments(R"({"\udce9":"x"})");
  ASSERT_TRUE(object.is_object());
  EXPECT_TRUE(object.contains("\xED\xB3\xA9"));
}

// Given the text, a string member of the outermost object that is most of
// it (a save's contents) takes the text's buffer: the same value, with no
// second copy of it.
TEST(Arguments, AMemberThatIsMostOfTheTextKeepsItsBuffer) {
  const std::string body(4000, 'x');
  const std::string escaped = body + R"(\"\\\/\n\t\u00e9é\ud83d\udcd6\ud800)" + body;
  const std::pair<std::string, bool> texts[] = {
      {R"({"path":"/tmp/a.html","contents":")" + escaped + R"("})", true},
      {R"({"contents":")" + escaped + R"(","path":"/tmp/a.html","n":[1,"\n",{"k":null}]})", true},
      // Elsewhere, or replaced by a later value of its key: read as any string.
      {R"({"n":[")" + escaped + R"(",1],"o":{"p":"q"}})", false},
      {"[\"" + escaped + "\",\"\\n\"]", false},
      {"\"" + escaped + "\"", false},
      {R"({"contents":")" + escaped + R"(","path":"/a","contents":"\n"})", false},
  };
  for (const auto& [text, takes] : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const Json want = parse_arguments(text);
    ASSERT_FALSE(want.is_discarded());
    std::string owned = text;
    const char* buffer = owned.data();
    const Json got = parse_arguments_in_place(std::move(owned));
    EXPECT_TRUE(got == want);  // (a lone surrogate cannot be printed)
    if (takes) {
      EXPECT_EQ(got["contents"].get_ref<const std::string&>().data(), buffer);
    }
  }
  // What is not JSON before, in or after that string is refused all the same.
  const std::string refused[] = {
      R"({"contents":")" + escaped + R"(",})",
      R"({"contents":")" + body + "\xC3(" + body + R"("})",
      R"({"contents":")" + body + R"(\q"})",
      R"({"p":01,"contents":")" + escaped + R"("})",
      R"({"contents":")" + escaped + R"("} x)",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_TRUE(parse_arguments_in_place(std::string(text)).is_discarded());
  }
}

TEST(Arguments, NestOnlyAsDeepAsTheLimit) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_FALSE(parse_arguments(nested(max_argument_depth)).is_discarded());
  EXPECT_TRUE(parse_arguments(nested(max_argument_depth + 1)).is_discarded());
  std::string objects;
  for (std::size_t i = 0; i <= max_argument_depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(max_argument_depth + 1, '}');
  EXPECT_TRUE(parse_arguments(objects).is_discarded());
  // Far deeper than the stack would take.
  EXPECT_TRUE(parse_arguments(nested(1'000'000)).is_discarded());
}

}  // namespace
}  // namespace orvane::commands
