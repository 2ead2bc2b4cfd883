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
    // Threads that left after an idle spell stay in threads_ until post() reaps them; nothing posts
    // now, so every thread, ended or not, is here to be joined.
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    t.join();
  }
}

Result<void, std::string> ThreadPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  // Reap threads that ended after an idle spell: what is left in threads_ is alive.
  for (const auto id : finished_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
  // An idle thread not yet claimed by a queued job takes this one; at the maximum, the next busy
  // thread to finish does. Otherwise the job waits for a thread of its own.
  const bool taken = idle_ > queue_.size() || threads_.size() >= max_threads_;
  try {
    if (!taken) {
      threads_.emplace_back([this] { work(); });
    }
    queue_.push_back(std::move(job));
  } catch (const std::exception& error) {  // std::system_error: no thread could be started
    return fail("tâche impossible à démarrer : " + std::string(error.what()));
  }
  wake_.notify_one();
  return {};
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
