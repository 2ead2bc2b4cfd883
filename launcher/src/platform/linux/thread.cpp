#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <memory>

namespace velmora::platform {
namespace {

void* trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

struct AttrDestroy {
  void operator()(pthread_attr_t* attr) const { pthread_attr_destroy(attr); }
};

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return false;
  }
  const std::unique_ptr<pthread_attr_t, AttrDestroy> attr_guard(&attr);
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
    return false;
  }
  pthread_t thread;
  // The job is only read by the thread, which is joined before `job` goes out of scope.
  if (pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&job)) != 0) {
    return false;
  }
  return pthread_join(thread, nullptr) == 0;
}

void ignore_broken_pipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmora::platform
