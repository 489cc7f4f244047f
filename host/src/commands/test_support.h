// For the tests of the commands (and of the context, which runs one): runs a
// command through dispatch_command and keeps every reply it sent; a folder to
// run the file commands in, and child processes to run them in.
#pragma once

#include "commands/dispatch.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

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

// The one reply's text as a child can hand it back: the JSON of a success,
// or the error text.
inline std::string reply_text(const std::string& name, CommandPayload payload) {
  CommandReplyValue reply{false, "\"<no reply>\""};
  dispatch_command({name, std::move(payload), CommandReply([&](CommandReplyValue v) { reply = std::move(v); })});
  return reply.ok ? reply.json : Json::parse(reply.json).get<std::string>();
}

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline struct stat stat_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A test in a fresh temporary folder of its own, removed after it.
struct InTempFolder : ::testing::Test {
  orvane::testing::TempFolder scratch;
  std::filesystem::path dir = scratch.path();
  std::string at(const std::string& name) const { return scratch.file(name); }
  // Names in `folder` other than `expected`: files a write left behind.
  std::vector<std::string> others(const std::filesystem::path& folder, std::vector<std::string> expected = {}) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
  }
};

// Runs `body` in a child process and returns the text it returned; the
// child then ends at once, so nothing of the test runs twice. The exit
// status is the child's wait status.
struct ChildResult {
  std::string text;
  int status = 0;
};
inline ChildResult in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {"<no pipe>", -1};
  const pid_t pid = ::fork();
  if (pid < 0) return {"<no fork>", -1};
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string text = body();
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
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
