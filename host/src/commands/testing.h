// Runs a command through dispatch_command and keeps every reply it sent.
#pragma once

#include "commands/dispatch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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

// Lets the process take at most `room` more bytes of address space than it
// holds now, so that an allocation beyond fails. For a child process only:
// it stays for the rest of the process.
inline bool limit_address_space(std::size_t room) {
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  const rlimit limit{pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
  return read && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace orvane::commands::testing
