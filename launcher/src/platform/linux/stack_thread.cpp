/*
 * Runs a body on a pthread with a chosen stack size and joins it when the object is joined,
 * reassigned or destroyed. Running keeps the body, thread id and joined flag together on the heap.
 */
#include "platform/stack_thread.h"

#include <pthread.h>

#include <utility>

#include "velmora/base/c_handle.h"

namespace velmora::platform {

struct StackThread::Running {
  std::function<void()> body;
  pthread_t thread{};
  bool joined = false;
};

namespace {

// `arg` is the body inside Running; only the unique_ptr moves with StackThread, so that address
// stays valid.
void* trampoline(void* arg) {
  static_cast<const std::function<void()>*>(arg)->operator()();
  return nullptr;
}

}  // namespace

Result<StackThread, std::error_code> StackThread::start(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) {
    return fail(std::error_code(rc, std::system_category()));
  }
  // Destroys the attributes on every return path; the created thread no longer needs them.
  const Owned<pthread_attr_t, pthread_attr_destroy> attr_guard(&attr);
  if (const int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    return fail(std::error_code(rc, std::system_category()));
  }
  // The body lives on the heap so that its address stays put while the object moves.
  auto running = std::make_unique<Running>();
  running->body = std::move(body);
  // On failure, `running` is freed on return and the body never runs.
  if (const int rc = pthread_create(&running->thread, &attr, trampoline, &running->body); rc != 0) {
    return fail(std::error_code(rc, std::system_category()));
  }
  return StackThread(std::move(running));
}

StackThread::StackThread(std::unique_ptr<Running> running) : running_(std::move(running)) {}

StackThread::StackThread(StackThread&& other) noexcept = default;

StackThread& StackThread::operator=(StackThread&& other) noexcept {
  if (this != &other) {
    // The thread held now is joined first, so assigning blocks until its body ends.
    join();
    running_ = std::move(other.running_);
  }
  return *this;
}

StackThread::~StackThread() {
  join();
}

void StackThread::join() {
  if (running_ && !running_->joined) {
    pthread_join(running_->thread, nullptr);
    running_->joined = true;
  }
}

}  // namespace velmora::platform
