/*
 * Runs numbered jobs on a few jthreads that each take the next index from a shared atomic counter
 * until it passes the count or a stop is requested. Any failure (an error result, a throw, or a
 * thread that cannot start) goes to SlotShared, which keeps only the first and stops every token.
 * A live count makes ended fire once, after all slots and the starting thread have left.
 */
#include "update/download_slots.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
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
  // The slots still running, plus one for the calling thread while it starts them.
  std::atomic<std::size_t> live{1};
  const WhileRunning* meanwhile = nullptr;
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

  void leave() {
    // fetch_sub returns the old value, so only the thread that brings live from 1 to 0 calls
    // ended.
    if (live.fetch_sub(1) == 1 && meanwhile != nullptr) {
      meanwhile->ended();
    }
  }
};

void run_slot(SlotShared& shared, std::size_t count, const SlotJob& job) {
  try {
    FetchBuffers buffers;
    const std::stop_token token = shared.stop.get_token();
    while (!token.stop_requested()) {
      // Relaxed order is enough because the counter only has to hand out each index once: with
      // count 3 it gives 0, 1 and 2, and then 3 ends the slot.
      const std::size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) {
        return;
      }
      if (auto done = job(index, buffers, token); !done) {
        shared.failed(std::move(done.error()));
        return;
      }
    }
  } catch (const std::exception& e) {
    shared.failed(
        UpdateError{UpdateError::Write{IoError::other(fmt::format("téléchargement arrêté : {}", e.what()))}});
  }
}

}  // namespace

Result<void, UpdateError> run_in_slots(std::size_t count, std::size_t max_in_flight, const SlotJob& job,
                                       const WhileRunning* meanwhile) {
  if (count == 0) {
    return {};
  }
  SlotShared shared;
  shared.meanwhile = meanwhile;
  {
    std::vector<std::jthread> slots;
    // With max_in_flight 48 and count 5, five threads start. With max_in_flight 0, one still
    // starts.
    const std::size_t wanted = std::clamp<std::size_t>(max_in_flight, 1, count);
    slots.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        // Counted before the thread exists, so its own leave has a match. It is undone below if
        // the thread cannot start.
        shared.live.fetch_add(1);
        slots.emplace_back([&shared, count, &job] {
          run_slot(shared, count, job);
          shared.leave();
        });
      } catch (const std::system_error& e) {
        shared.live.fetch_sub(1);
        shared.failed(UpdateError{UpdateError::Write{
            IoError::other(fmt::format("fil de téléchargement impossible à démarrer : {}", e.what()))}});
        break;
      }
    }
    // The calling thread drops its share only now, so ended cannot fire while slots are still
    // being started.
    shared.leave();
    if (meanwhile != nullptr) {
      meanwhile->serve();
    }
  }  // every slot has been joined here
  if (shared.first_error) {
    return fail(std::move(*shared.first_error));
  }
  return {};
}

}  // namespace velmora::update
