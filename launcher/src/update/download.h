// Download scheduling and install: the needed files become one job per distinct content, jobs run
// at most 48 at once, and each finished object is put in place at every path that needs it (copies
// for all but the last, a rename for the last), counted in the tracker and recorded in the install
// state, which is written out at most every 10 s while the downloads run.
//
// download_all and download_job block the calling thread (network, disk). The State and the time
// of the last periodic save are shared by the running jobs under their own plain locks, the
// `last_save` lock always taken before the State lock, neither held across a wait. The periodic
// saves of download_all are written by its calling thread (the engine's), one at a time, straight
// from the State into the file: no copy of the State, and no download thread holding one. Failures are
// UpdateErrors: download errors through map_fetch_error with the job's first target, file errors
// through map_io_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "update/download_slots.h"
#include "update/fetch.h"
#include "update/progress_tracker.h"
#include "update/state.h"
#include "update/update_context.h"
#include "update/update_error.h"
#include "velmora/base/result.h"
#include "velmora/base/runtime.h"
#include "velmora/distribution/release.h"

namespace velmora::update {

inline constexpr std::chrono::seconds kSaveInterval{10};

// One distinct object to fetch and the relative paths that receive it.
struct DownloadJob {
  distribution::Blob blob;           // that of the first needed file with this sha256
  std::vector<std::string> targets;  // in needed-list order, never empty

  friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

// One job per distinct sha256 text (compared byte for byte), in the order the fingerprints first
// appear; a later file with the same sha256 only adds a target, whatever its size.
[[nodiscard]] std::vector<DownloadJob> plan_downloads(std::span<const distribution::ReleaseFile> needed);

// a + b, or the largest u64 when that would wrap around: a release's sizes come from outside.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The sum of the jobs' sizes, stopping at the largest u64 rather than wrapping.
[[nodiscard]] std::uint64_t total_size(std::span<const DownloadJob> jobs);

struct DownloadOptions {
  FetchOptions fetch;
  std::size_t max_in_flight = kMaxDownloads;
  // Whole seconds since the last periodic save after which a job that ends saves again.
  std::chrono::seconds save_interval = kSaveInterval;
};

class PeriodicSaves;

// What the jobs of one download phase share; everything is owned by the engine for the phase.
struct DownloadPhase {
  const UpdateContext& context;
  ProgressTracker& tracker;
  const std::filesystem::path& download_dir;  // holds the <sha256>.part files
  runtime::Locked<State>& state;
  runtime::Locked<runtime::Clock::time_point>& last_save;
  const DownloadOptions& options;
  // Whether the install folder is still this run's, asked by each job before it fetches and again
  // before it places its files: once it answers false, the job does neither and fails the phase
  // with a Write error, which the engine, knowing that the folder moved, does not report. Unset: the
  // folder is always the run's.
  std::function<bool()> folder_held = {};
  // Set by download_all for its jobs: a due save is handed to its calling thread. Without it, a job
  // that finds a save due writes it itself, from `state` under its lock.
  PeriodicSaves* saves = nullptr;
};

// Runs the jobs, at most `max_in_flight` at once, the next one started as soon as one succeeds.
// While they run, `state` holds only what they recorded since the last save; the whole State is
// back in it when download_all returns, whatever the outcome.
// The first error ends the phase: jobs not started never start, and running ones put nothing more
// in place: their fetch stops at its next body piece, attempt or pause (within a fraction of a
// second), and download_all returns the error once each has stopped. Every partial file keeps what
// it holds for a later run.
[[nodiscard]] Result<void, UpdateError> download_all(std::span<const DownloadJob> jobs,
                                                     const DownloadPhase& phase);

// Fetches one object into <download folder>/<sha256>.part, flushes it to the disk, then puts it at
// each target, the copies made through <download folder>/<sha256>.copie. A job whose token is
// stopped once its object is fetched leaves it there and returns without placing it.
[[nodiscard]] Result<void, UpdateError> download_job(const DownloadJob& job, const DownloadPhase& phase,
                                                     FetchBuffers& buffers, std::stop_token stop = {});

// Moves a finished download onto `to` (an absolute path), creating its folders and replacing a file
// already there. No copy fallback.
[[nodiscard]] Result<void, UpdateError> install_file(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

}  // namespace velmora::update
