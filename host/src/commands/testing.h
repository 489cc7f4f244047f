// Runs a command through dispatch_command and keeps every reply it sent.
#pragma once

#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane::commands::testing {

using Json = nlohmann::ordered_json;

struct Outcome {
  bool handled = false;
  std::vector<CommandReplyValue> replies;

  // The one reply, which must be an error: its text.
  std::string error() const {
    EXPECT_EQ(replies.size(), 1u);
    if (replies.size() != 1 || replies[0].ok) return "<no error reply>";
    return Json::parse(replies[0].json).get<std::string>();
  }
  // The one reply, which must be a success: its JSON value.
  Json value() const {
    EXPECT_EQ(replies.size(), 1u);
    if (replies.size() != 1 || !replies[0].ok) return "<no success reply: " + (replies.empty() ? "" : replies[0].json) + ">";
    return Json::parse(replies[0].json);
  }
};

inline Outcome call(std::string name, CommandPayload payload) {
  auto replies = std::make_shared<std::vector<CommandReplyValue>>();
  Outcome out;
  out.handled = dispatch_command(
      {std::move(name), std::move(payload), CommandReply([replies](CommandReplyValue v) { replies->push_back(std::move(v)); })});
  out.replies = *replies;
  return out;
}

}  // namespace orvane::commands::testing
