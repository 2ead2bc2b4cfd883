// The thread runtime: a pool of workers for tasks, a blocking pool for file and credential-store
// work, a fair mutex that may be held across waits, and monotonic deadlines.
//
// Tasks are ordinary functions that may block; nothing here is a coroutine. A worker waiting on a
// blocking-pool job simply waits on its future.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/base/result.h"

namespace velmora::runtime {

using Clock = std::chrono::steady_clock;

// A point on the monotonic clock; time limits are expressed as deadlines, never as wall time.
class Deadline {
 public:
  explicit Deadline(Clock::time_point at) : at_(at) {}
  static Deadline after(Clock::duration d) { return Deadline(Clock::now() + d); }
  static Deadline never() { return Deadline(Clock::time_point::max()); }
  [[nodiscard]] Clock::time_point at() const { return at_; }
  [[nodiscard]] bool expired() const { return Clock::now() >= at_; }
  // Zero once expired.
  [[nodiscard]] Clock::duration remaining() const;
  friend bool operator<(const Deadline& a, const Deadline& b) { return a.at_ < b.at_; }

 private:
  Clock::time_point at_;
};

void sleep_for(Clock::duration d);

// Threads created on demand up to a maximum, each named `name` (its first 15 bytes: what top -H and
// debuggers show); a thread idle for `idle_exit` ends. The destructor lets queued jobs finish and
// joins every thread; post nothing while it runs.
//
// A job is queued only when it will run: an idle thread is free for it, a new thread was started
// for it, or the pool is at its maximum and a busy thread takes it once free. When no thread can be
// started (the system's thread limit), the job is refused and never runs.
class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t max_threads,
             std::chrono::milliseconds idle_exit = std::chrono::seconds(10));
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // Queues a job; it runs on a pool thread as soon as one is free. Fails, with the job dropped
  // unrun, when no thread can take it.
  [[nodiscard]] Result<void, std::string> post(std::function<void()> job);

  // Queues a job and returns its future; get() rethrows the job's exception, or the pool's refusal
  // (std::runtime_error with post's text) when the job could not be queued.
  template <typename F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    std::future<R> future = task->get_future();
    if (auto posted = post([task] { (*task)(); }); !posted) {
      std::promise<R> refused;
      refused.set_exception(std::make_exception_ptr(std::runtime_error(posted.error())));
      return refused.get_future();
    }
    return future;
  }

 private:
  void work();

  std::string name_;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_exit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The process's two pools. Created on first use; they live until the process ends.
ThreadPool& workers();
ThreadPool& blocking_pool();

// Starts a task on the worker pool. When it fails the task never runs: the caller answers for it.
[[nodiscard]] inline Result<void, std::string> spawn(std::function<void()> task) {
  return workers().post(std::move(task));
}

// Runs a job on the blocking pool; the caller waits on the future, which holds the pool's refusal
// when the job could not be queued.
template <typename F>
auto spawn_blocking(F&& f) {
  return blocking_pool().submit(std::forward<F>(f));
}

// The value a future holds, or the text of the exception it holds instead (a job's own, or the
// pool's when it could not run the job). Waits when it is not ready.
template <typename R>
[[nodiscard]] Result<R, std::string> take_result(std::future<R>& future) {
  try {
    if constexpr (std::is_void_v<R>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  } catch (...) {
    return fail(std::string("exception inconnue"));
  }
}

// Runs a job on the blocking pool and waits for its result; an exception, whether the job's or
// the pool's, becomes the error.
template <typename F>
[[nodiscard]] auto run_blocking(F&& f) -> Result<std::invoke_result_t<std::decay_t<F>>, std::string> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  std::future<R> future;
  try {
    future = spawn_blocking(std::forward<F>(f));
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  return take_result(future);
}

// A mutual-exclusion lock whose holder may keep it across waits (network requests), and whose
// waiters are served in the order they arrived. A waiter may give up at a deadline.
class FairLock {
 public:
  FairLock() = default;
  FairLock(const FairLock&) = delete;
  FairLock& operator=(const FairLock&) = delete;

  void lock();
  // False when the deadline passed first; the waiter then leaves the queue.
  [[nodiscard]] bool lock_until(Deadline deadline);
  void unlock();
  // How many callers are queued for the lock right now (the holder not counted). For tests that
  // must know a waiter has arrived before they start the next one.
  [[nodiscard]] std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::uint64_t> waiting_;
  std::uint64_t next_ticket_ = 0;
  bool held_ = false;
};

// A value guarded by a FairLock.
template <typename T>
class FairMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr) {
        owner_->lock_.unlock();
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class FairMutex;
    explicit Guard(FairMutex* owner) : owner_(owner) {}
    FairMutex* owner_;
  };

  FairMutex() = default;
  explicit FairMutex(T value) : value_(std::move(value)) {}

  [[nodiscard]] Guard lock() {
    lock_.lock();
    return Guard(this);
  }
  [[nodiscard]] std::optional<Guard> lock_until(Deadline deadline) {
    if (!lock_.lock_until(deadline)) {
      return std::nullopt;
    }
    return Guard(this);
  }
  // Callers queued for the value right now (see FairLock::waiting).
  [[nodiscard]] std::size_t waiting() const { return lock_.waiting(); }

 private:
  FairLock lock_;
  T value_{};
};

// A value under a plain lock, held only to copy, swap or replace it. C++ mutexes are not poisoned
// by an exception in a holder, so the lock stays usable whatever happened before.
template <typename T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  [[nodiscard]] T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    T old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(value_, std::move(value));
    }
  }
  // Runs f on the value under the lock; f must not wait.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <typename F>
  auto with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace velmora::runtime
