// A thread of its own with a stack of a chosen size: start-up builds the
// application context on one and waits for it at once.
#pragma once

#include "base/result.h"

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace orvane::base {

class Thread {
 public:
  Thread(Thread&& other) noexcept
      : handle_(other.handle_), body_(std::move(other.body_)), joinable_(std::exchange(other.joinable_, false)) {}
  Thread& operator=(Thread&&) = delete;
  ~Thread();  // a thread not yet waited for is waited for here

 private:
  friend Result<Thread> spawn_thread(const char*, std::size_t, std::function<void()>);
  friend Result<> join_thread(Thread&);
  Thread() = default;
  pthread_t handle_{};
  std::unique_ptr<std::function<void()>> body_;  // where the thread can reach it
  bool joinable_ = false;
};

// Starts `body` on a new thread named `name` (at most 15 bytes) with a stack
// of `stack_size` bytes, or says why it could not.
Result<Thread> spawn_thread(const char* name, std::size_t stack_size, std::function<void()> body);

// Waits without a time limit for the thread to end.
Result<> join_thread(Thread& thread);

}  // namespace orvane::base
