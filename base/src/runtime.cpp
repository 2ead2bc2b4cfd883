#include "velmora/base/runtime.h"

#include <pthread.h>

#include <algorithm>

namespace velmora::runtime {

Clock::duration Deadline::remaining() const {
  const auto now = Clock::now();
  return now >= at_ ? Clock::duration::zero() : at_ - now;
}

void sleep_for(Clock::duration d) {
  std::this_thread::sleep_for(d);
}

ThreadPool::ThreadPool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_exit)
    : name_(std::move(name)), max_threads_(std::max<std::size_t>(1, max_threads)), idle_exit_(idle_exit) {}

ThreadPool::~ThreadPool() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Threads remove themselves from threads_ only when idle-exiting; take the rest and join them.
  while (true) {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) {
      break;
    }
    threads.splice(threads.end(), threads_);
    lock.unlock();
    for (auto& t : threads) {
      if (t.joinable()) {
        t.join();
      }
    }
    threads.clear();
  }
}

void ThreadPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // Reap threads that ended after an idle spell.
  for (const auto id : finished_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
  if (idle_ >= queue_.size() || threads_.size() - finished_.size() >= max_threads_) {
    wake_.notify_one();
    return;
  }
  threads_.emplace_back([this] { work(); });
}

void ThreadPool::work() {
  // Linux keeps 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      if (stopping_) {
        return;
      }
      ++idle_;
      const bool woken = wake_.wait_for(lock, idle_exit_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woken && !stopping_) {
        // Idle too long: leave; the next post() joins this thread.
        finished_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

ThreadPool& workers() {
  static ThreadPool pool("worker", 64);
  return pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool pool("blocking", 512);
  return pool;
}

void FairLock::lock() {
  (void)lock_until(Deadline::never());
}

bool FairLock::lock_until(Deadline deadline) {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  const auto my_turn = [&] { return !held_ && waiting_.front() == ticket; };
  if (deadline.at() == Clock::time_point::max()) {
    changed_.wait(guard, my_turn);
  } else if (!changed_.wait_until(guard, deadline.at(), my_turn)) {
    waiting_.remove(ticket);
    // The front may have changed: let the next waiter look.
    changed_.notify_all();
    return false;
  }
  waiting_.pop_front();
  held_ = true;
  return true;
}

void FairLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

std::size_t FairLock::waiting() const {
  std::lock_guard guard(mutex_);
  return waiting_.size();
}

}  // namespace velmora::runtime
