// The one-shot reply when its sink cannot deliver: a reply that could not be
// sent is still the command's to answer, and every call is answered once.
#include "commands/test_support.h"

#include <new>

namespace orvane::commands::testing {
namespace {

// A sink that fails its first `failures` sends (by refusing or by throwing
// std::bad_alloc, as the shell's does when memory runs out), then delivers.
struct FailingSink {
  int failures;
  bool throws;
  std::vector<CommandReplyValue> delivered;
  CommandReply reply() {
    return CommandReply(CommandReply::Sink([this](CommandReplyValue value) {
      if (failures > 0) {
        --failures;
        if (throws) throw std::bad_alloc();
        return false;
      }
      delivered.push_back(std::move(value));
      return true;
    }));
  }
};

TEST(CommandReply, OneThatCouldNotBeSentStaysPendingForTheError) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "refuses");
    FailingSink sink{1, throws, {}};
    CommandReply reply = sink.reply();
    if (throws) {
      EXPECT_THROW(reply.reply_ok("\"big\""), std::bad_alloc);
    } else {
      EXPECT_FALSE(reply.reply_ok("\"big\""));
    }
    EXPECT_TRUE(reply.pending());
    EXPECT_TRUE(reply.reply_error("out of memory"));
    EXPECT_FALSE(reply.pending());
    EXPECT_FALSE(reply.reply_error("twice"));
    EXPECT_FALSE(reply.reply_ok("null"));
    ASSERT_EQ(sink.delivered.size(), 1u);
    EXPECT_FALSE(sink.delivered[0].ok);
    EXPECT_EQ(sink.delivered[0].json, "\"out of memory\"");
  }
}

TEST(CommandReply, ReadFileWhoseReplyCannotBeMadeAnswersOutOfMemory) {
  char name[] = "/tmp/orvane-request-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/a.txt";
  put(path, "text");
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "refuses");
    FailingSink sink{1, throws, {}};
    EXPECT_TRUE(dispatch_command({"read_file", Json{{"path", path}}, sink.reply()}));
    ASSERT_EQ(sink.delivered.size(), 1u);
    EXPECT_FALSE(sink.delivered[0].ok);
    EXPECT_EQ(Json::parse(sink.delivered[0].json), "Couldn't read " + path + ": out of memory");
  }
  std::filesystem::remove_all(name);
}

}  // namespace
}  // namespace orvane::commands::testing
