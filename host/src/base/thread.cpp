/*
 * Runs a function on a pthread with a chosen stack size. `spawn_thread` moves the function to the
 * heap and passes that address to the new thread, so the Thread can move into its Result while the
 * thread still reaches the function. `joinable_` makes sure each thread is joined once, by
 * `join_thread` or else by the destructor.
 */
#include "base/thread.h"

#include "base/os_error.h"

namespace orvane::base {
namespace {

void* trampoline(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

Thread::~Thread() {
  if (joinable_) pthread_join(handle_, nullptr);
}

Result<Thread> spawn_thread(const char* name, std::size_t stack_size, std::function<void()> body) {
  Thread thread;
  thread.body_ = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (int e = pthread_attr_init(&attributes); e != 0) return Error{os_error_text(e)};
  int e = pthread_attr_setstacksize(&attributes, stack_size);
  // The thread is created only if the stack size was accepted; the attributes are freed either
  // way.
  if (e == 0) e = pthread_create(&thread.handle_, &attributes, trampoline, thread.body_.get());
  pthread_attr_destroy(&attributes);
  if (e != 0) return Error{os_error_text(e)};
  thread.joinable_ = true;
  // A name longer than 15 bytes is refused by the call, whose result is not checked, so the thread
  // runs unnamed.
  pthread_setname_np(thread.handle_, name);  // only for reports and tools
  return thread;
}

Result<> join_thread(Thread& thread) {
  // `joinable_` is cleared before the wait, so even a failed join is never retried by the
  // destructor.
  if (!thread.joinable_) return Error{"the thread was already waited for"};
  thread.joinable_ = false;
  if (int e = pthread_join(thread.handle_, nullptr); e != 0) return Error{os_error_text(e)};
  return {};
}

}  // namespace orvane::base
