#include "update/download_slots.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::update {
namespace {

struct SlotShared {
  std::atomic<std::size_t> next{0};
  std::stop_source stop;
  std::mutex mutex;
  std::optional<UpdateError> first_error;

  void failed(UpdateError error) {
    {
      const std::lock_guard lock(mutex);
      if (!first_error) {
        first_error = std::move(error);
      }
    }
    stop.request_stop();
  }
};

UpdateError stopped_by(const std::exception& e) {
  return UpdateError{UpdateError::Write{IoError::other(fmt::format("téléchargement arrêté : {}", e.what()))}};
}

// The finishing work handed on by the slots, waiting for a finishing thread, at most `limit` of it.
class FinishQueue {
 public:
  FinishQueue(SlotShared& shared, std::size_t limit)
      : shared_(shared), limit_(std::max<std::size_t>(limit, 1)) {}

  // Waits for room; false when the run was stopped first (the work is then dropped).
  bool push(FinishWork work) {
    std::unique_lock lock(mutex_);
    const std::stop_token token = shared_.stop.get_token();
    if (!changed_.wait(lock, token, [&] { return waiting_.size() < limit_; }) || token.stop_requested()) {
      return false;
    }
    waiting_.push_back(std::move(work));
    changed_.notify_all();
    return true;
  }

  // The next work, or nothing once the slots are done and none waits, or once the run was stopped.
  std::optional<FinishWork> pop() {
    std::unique_lock lock(mutex_);
    const std::stop_token token = shared_.stop.get_token();
    if (!changed_.wait(lock, token, [&] { return !waiting_.empty() || closed_; }) || token.stop_requested() ||
        waiting_.empty()) {
      return std::nullopt;
    }
    FinishWork work = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return work;
  }

  // No more work will come.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  SlotShared& shared_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<FinishWork> waiting_;
  bool closed_ = false;
};

void run_slot(SlotShared& shared, std::size_t count, const HandingSlotJob& job, FinishQueue* finishing) {
  try {
    FetchBuffers buffers;
    const std::stop_token token = shared.stop.get_token();
    while (!token.stop_requested()) {
      const std::size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) {
        return;
      }
      auto done = job(index, buffers, token);
      if (!done) {
        shared.failed(std::move(done.error()));
        return;
      }
      if (!*done) {
        continue;
      }
      if (finishing != nullptr) {
        if (!finishing->push(std::move(*done))) {
          return;
        }
      } else if (auto finished = (*done)(token); !finished) {
        shared.failed(std::move(finished.error()));
        return;
      }
    }
  } catch (const std::exception& e) {
    shared.failed(stopped_by(e));
  }
}

void run_finisher(SlotShared& shared, FinishQueue& finishing) {
  try {
    const std::stop_token token = shared.stop.get_token();
    while (auto work = finishing.pop()) {
      if (auto finished = (*work)(token); !finished) {
        shared.failed(std::move(finished.error()));
        return;
      }
    }
  } catch (const std::exception& e) {
    shared.failed(stopped_by(e));
  }
}

// Starts up to `wanted` threads running `body` into `threads`; a thread that cannot be started fails
// the run and no more are started.
template <typename Body>
void start_threads(std::vector<std::jthread>& threads, std::size_t wanted, SlotShared& shared,
                   const char* what, const Body& body) {
  threads.reserve(threads.size() + wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      threads.emplace_back(body);
    } catch (const std::system_error& e) {
      shared.failed(UpdateError{UpdateError::Write{IoError::other(fmt::format("{} : {}", what, e.what()))}});
      return;
    }
  }
}

}  // namespace

Result<void, UpdateError> run_in_slots(std::size_t count, std::size_t max_in_flight, const SlotJob& job) {
  return run_in_slots(count, SlotLimits{.max_in_flight = max_in_flight, .finishers = 0, .max_waiting = 0},
                      [&job](std::size_t index, FetchBuffers& buffers,
                             std::stop_token stop) -> Result<FinishWork, UpdateError> {
                        if (auto done = job(index, buffers, std::move(stop)); !done) {
                          return fail(std::move(done.error()));
                        }
                        return FinishWork{};
                      });
}

Result<void, UpdateError> run_in_slots(std::size_t count, const SlotLimits& limits,
                                       const HandingSlotJob& job) {
  if (count == 0) {
    return {};
  }
  SlotShared shared;
  FinishQueue finishing(shared, limits.max_waiting);
  FinishQueue* const queue = limits.finishers > 0 ? &finishing : nullptr;
  {
    std::vector<std::jthread> finishers;
    if (queue != nullptr) {
      start_threads(finishers, limits.finishers, shared, "fil de finition impossible à démarrer",
                    [&shared, &finishing] { run_finisher(shared, finishing); });
    }
    {
      std::vector<std::jthread> slots;
      if (!shared.stop.stop_requested()) {
        start_threads(slots, std::clamp<std::size_t>(limits.max_in_flight, 1, count), shared,
                      "fil de téléchargement impossible à démarrer",
                      [&shared, count, &job, queue] { run_slot(shared, count, job, queue); });
      }
    }  // every slot has been joined here
    finishing.close();
  }  // every finishing thread has been joined here
  if (shared.first_error) {
    return fail(std::move(*shared.first_error));
  }
  return {};
}

}  // namespace velmora::update
