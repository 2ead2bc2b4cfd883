// The download slots: a bounded set of threads that run numbered jobs in order, each thread keeping
// one FetchBuffers for every job it runs, a slot that finishes a job taking the next at once.
//
// run_in_slots blocks the calling thread until every slot has ended. The slots own their threads
// (std::jthread) and are joined before it returns. Jobs run concurrently and must only share data
// that is atomic or under a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

#include "update/fetch.h"
#include "update/update_error.h"
#include "velmora/base/result.h"

namespace velmora::update {

inline constexpr std::size_t kMaxDownloads = 48;

// One job: its index, the slot's buffers, and the token that is stopped when another job failed
// (the job then returns as soon as it can; its result no longer counts).
using SlotJob =
    std::function<Result<void, UpdateError>(std::size_t index, FetchBuffers& buffers, std::stop_token stop)>;

// Work for the calling thread while the slots run, instead of only waiting for them: `serve` is
// called once the slots have been started and must return soon after `ended` has been called,
// which happens once, from whichever thread sees the last slot end.
struct WhileRunning {
  std::function<void()> serve;
  std::function<void()> ended;
};

// Runs job(0) … job(count - 1) in index order, at most `max_in_flight` at once. The first job that
// fails stops everything: no further job is started, the running ones see their token stopped,
// and once they have returned that first error is returned. A slot thread that cannot be started
// (or a job that throws) counts as a failed job, with a Write error describing it.
[[nodiscard]] Result<void, UpdateError> run_in_slots(std::size_t count, std::size_t max_in_flight,
                                                     const SlotJob& job,
                                                     const WhileRunning* meanwhile = nullptr);

}  // namespace velmora::update
