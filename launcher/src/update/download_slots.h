// The download slots: a bounded set of threads that run numbered jobs in order, each thread keeping
// one FetchBuffers for every job it runs, a slot that finishes a job taking the next at once.
//
// A job may hand what is left of it once its bytes have arrived (the flush to the disk, putting the
// file in place) to a small pool of finishing threads, so that its slot goes on to the next job
// instead of waiting for the disk. At most `max_waiting` of those wait for a finishing thread; a
// slot that would add one more waits until one is taken, so memory stays bounded.
//
// run_in_slots blocks the calling thread until every slot and finishing thread has ended. They own
// their threads (std::jthread) and are joined before it returns. Jobs and their finishing work run
// concurrently and must only share data that is atomic or under a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

#include "update/fetch.h"
#include "update/update_error.h"
#include "velmora/base/result.h"

namespace velmora::update {

inline constexpr std::size_t kMaxDownloads = 48;

// What is left of a job once its slot has let go of it, run by a finishing thread. The token is
// stopped when another job failed: the work then puts nothing more in place.
using FinishWork = std::function<Result<void, UpdateError>(std::stop_token stop)>;

// One job: its index, the slot's buffers, and the token that is stopped when another job failed
// (the job then returns as soon as it can; its result no longer counts).
using SlotJob =
    std::function<Result<void, UpdateError>(std::size_t index, FetchBuffers& buffers, std::stop_token stop)>;
// The same, returning the work left for a finishing thread (empty when nothing is left).
using HandingSlotJob = std::function<Result<FinishWork, UpdateError>(std::size_t index, FetchBuffers& buffers,
                                                                     std::stop_token stop)>;

struct SlotLimits {
  std::size_t max_in_flight = kMaxDownloads;
  // Finishing threads; with 0 the slot runs the finishing work itself.
  std::size_t finishers = 0;
  // Finishing work waiting for a thread, at most.
  std::size_t max_waiting = 0;
};

// Runs job(0) … job(count - 1) in index order, at most `max_in_flight` at once. The first job that
// fails stops everything: no further job is started, the running ones see their token stopped,
// and once they have returned that first error is returned. A slot thread that cannot be started
// (or a job that throws) counts as a failed job, with a Write error describing it.
[[nodiscard]] Result<void, UpdateError> run_in_slots(std::size_t count, std::size_t max_in_flight,
                                                     const SlotJob& job);

// The same with finishing threads. A job's finishing work counts as part of the job: its error is
// the job's error, and success means every job and its finishing work succeeded. Work still waiting
// when a job fails is dropped without running.
[[nodiscard]] Result<void, UpdateError> run_in_slots(std::size_t count, const SlotLimits& limits,
                                                     const HandingSlotJob& job);

}  // namespace velmora::update
