/*
 * Tests the command entry point through testing::call, whose result tells whether the name was
 * handled and holds each reply sent. They check exact name matching, that a CommandReply sends
 * only its first reply, the texts for a missing or mistyped argument, json_string against
 * nlohmann's dump, and app_info's encoding.
 */
#include "commands/app_info.h"
#include "commands/test_support.h"
#include "commands/request.h"

namespace orvane::commands {
namespace {

using testing::call;
using testing::Json;

TEST(DispatchCommand, MatchesNamesExactlyAndDeclinesTheRestUnanswered) {
  for (const char* name : {"read_file", "write_file", "app_info"}) {
    auto out = call(name, Json::object());
    EXPECT_TRUE(out.handled) << name;
    EXPECT_EQ(out.replies.size(), 1u) << name;
  }
  // Case, surrounding whitespace, a trailing newline, one letter short or over, a plugin-style
  // name and the empty name are all declined, and nothing is replied.
  for (const char* name : {"Read_file", "READ_FILE", " read_file", "read_file ", "read_fil", "read_files",
                           "write_file\n", "app_inf", "app_infos", "plugin:dialog|open", ""}) {
    auto out = call(name, Json::object());
    EXPECT_FALSE(out.handled) << name;
    EXPECT_TRUE(out.replies.empty()) << name;
  }
  EXPECT_EQ(command_not_found_text("Read_file"), "Command Read_file not found");
}

TEST(CommandReply, SendsOneReplyOnly) {
  int sent = 0;
  CommandReply reply([&](CommandReplyValue v) {
    ++sent;
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.json, "\"it \\\"failed\\\"\"");
  });
  // Moving hands over the pending reply; the moved-from handle can then send nothing.
  CommandReply moved = std::move(reply);
  EXPECT_FALSE(reply.pending());  // a moved-from handle is empty
  EXPECT_FALSE(reply.reply_ok("1"));
  // Only the first reply goes out and returns true; the error text arrives as a JSON string with
  // its quotes escaped, and each later call returns false.
  EXPECT_TRUE(moved.reply_error("it \"failed\""));
  EXPECT_FALSE(moved.reply_ok("null"));
  EXPECT_FALSE(moved.reply_error("again"));
  EXPECT_EQ(sent, 1);
}

TEST(StringArgument, ErrorTextsNameKeyCommandAndWhatWasFound) {
  const std::string prefix = "invalid args `path` for command `read_file`: ";
  // Each case is a payload and the reason after the shared prefix. A non-object, null or a key
  // differing in case counts as missing; a wrong type names what was found, with the value only
  // for scalars.
  const std::pair<CommandPayload, std::string> cases[] = {
      {Json::object(), "command read_file missing required key path"},
      {Json{{"Path", "a"}}, "command read_file missing required key path"},
      {Json::array({"a"}), "command read_file missing required key path"},
      {Json("a"), "command read_file missing required key path"},
      {Json(nullptr), "command read_file missing required key path"},
      {std::vector<std::uint8_t>{'{', '}'},
       "command read_file expected a value for key path but the IPC call used a bytes payload"},
      {Json{{"path", nullptr}}, "invalid type: null, expected a string"},
      {Json{{"path", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"path", -12}}, "invalid type: integer `-12`, expected a string"},
      {Json{{"path", true}}, "invalid type: boolean `true`, expected a string"},
      {Json{{"path", false}}, "invalid type: boolean `false`, expected a string"},
      {Json{{"path", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
      {Json{{"path", Json::array({"a"})}}, "invalid type: sequence, expected a string"},
      {Json{{"path", Json{{"a", 1}}}}, "invalid type: map, expected a string"},
  };
  for (const auto& [payload, reason] : cases) {
    auto out = call("read_file", payload);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.error(), prefix + reason);
  }
}

TEST(StringArgument, WriteFileReportsOnlyTheFirstMissingKey) {
  // Keys are checked path first and only the first failure is reported, so a mistyped contents
  // goes unmentioned while path is absent.
  EXPECT_EQ(call("write_file", Json::object()).error(),
            "invalid args `path` for command `write_file`: command write_file missing required key path");
  EXPECT_EQ(call("write_file", Json{{"contents", 5}}).error(),
            "invalid args `path` for command `write_file`: command write_file missing required key path");
  EXPECT_EQ(call("write_file", Json{{"path", "/nonexistent/x"}}).error(),
            "invalid args `contents` for command `write_file`: command write_file missing required key contents");
}

TEST(JsonString, ReadsBackAsTheSameTextAsAJsonLibraryWritesIt) {
  const std::string texts[] = {"", "plain", "q\"b\\s/", std::string("\0\x01\x1f\x7f", 4), "\b\f\n\r\t",
                               "\xE2\x80\xA8 \xEF\xBB\xBF \xF0\x9F\x93\x96"};
  for (const std::string& text : texts) {
    // Each text, with control bytes, DEL, quotes, slash and multi-byte UTF-8, must come out byte
    // for byte as nlohmann's dump writes it.
    EXPECT_EQ(json_string(text), Json(text).dump()) << ::testing::PrintToString(text);
  }
  EXPECT_EQ(json_string("caf\xE9"), "\"caf\xEF\xBF\xBD\"");  // never throws on bad UTF-8
}

TEST(AppInfo, EncodesTheFiveMembersCompactlyInOrder) {
  const std::string expected =
      R"({"edition":"bible","name":"Orvane","slug":"orvane","hasCodingTools":false,"bibleProminent":true})";
  EXPECT_EQ(encode_app_info(this_app_info()), expected);
  // Members follow the aggregate's field order; a quote is escaped and UTF-8 passes unchanged.
  EXPECT_EQ(encode_app_info({"e\"d", "N\xC3\xA4me", "s", true, false}),
            R"({"edition":"e\"d","name":"N)" "\xC3\xA4" R"(me","slug":"s","hasCodingTools":true,"bibleProminent":false})");
  // app_info reads no payload: an object, a mistyped path, null or bytes all get the same single
  // successful reply.
  for (CommandPayload payload : {CommandPayload(Json::object()), CommandPayload(Json{{"path", 5}}),
                                 CommandPayload(Json(nullptr)), CommandPayload(std::vector<std::uint8_t>{1, 2})}) {
    auto out = call("app_info", payload);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_TRUE(out.replies[0].ok);
    EXPECT_EQ(out.replies[0].json, expected);
  }
}

}  // namespace
}  // namespace orvane::commands
