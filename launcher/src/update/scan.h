// The install scan: decides for every file of the install list whether the copy on disk can stay
// or must be downloaded again. Files recorded in the install state with an unchanged size and
// last-write time are kept without being read (unless `full`); every other file of the right size
// is hashed.
//
// Blocking: scan_installation starts exactly four worker threads (2 MiB stacks) of its own and
// returns only after all of them have ended. While they run the list, the folder and the State are
// only read; the State is changed by the calling thread afterwards. The counters are added to
// atomically. No per-file failure stops the scan or is logged: such a file is simply needed.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "update/io_error.h"
#include "update/progress_tracker.h"
#include "update/state.h"
#include "velmora/base/result.h"
#include "velmora/distribution/release.h"

namespace velmora::update {

inline constexpr std::size_t kScanThreads = 4;
inline constexpr std::size_t kScanStackBytes = 2 * 1024 * 1024;

// The order in which the workers take the files: indexes into `files`, largest expected size first,
// files of equal size in list order. A large file taken last would keep one worker hashing alone
// while the others have nothing left.
[[nodiscard]] std::vector<std::size_t> scan_order(std::span<const distribution::ReleaseFile> files);

// What the four workers of one scan share.
struct ScanShared {
  ScanShared(const std::filesystem::path& install_dir_in, std::span<const distribution::ReleaseFile> files_in,
             const State& state_in, bool full_in, ScanCounters& counters_in)
      : install_dir(install_dir_in),
        files(files_in),
        order(scan_order(files_in)),
        state(state_in),
        full(full_in),
        counters(counters_in) {}

  const std::filesystem::path& install_dir;
  std::span<const distribution::ReleaseFile> files;
  const std::vector<std::size_t> order;  // the hand-out order, see scan_order
  const State& state;
  bool full;
  ScanCounters& counters;

  std::atomic<std::size_t> next_index{0};  // position in `order` of the next file to take
  std::mutex refreshed_mutex;
  std::vector<std::pair<std::size_t, platform::FileMetadata>> refreshed;  // in the order found
  std::mutex needed_mutex;
  std::vector<std::size_t> needed;  // in completion order
};

// True when the file may be kept without hashing: the State records exactly this path with the
// expected fingerprint, the file still has that size, and its last-write time has a value equal to
// the recorded one.
[[nodiscard]] bool is_unchanged(const State& state, std::string_view path, const distribution::Blob& expected,
                                const platform::FileMetadata& metadata);

// The body of one worker: takes files one at a time until the list is exhausted.
void scan_worker(ScanShared& shared);

// Called at the start of each worker thread, on that thread; tests watch the threads with it.
using ScanWorkerStart = std::function<void()>;

// The needed files, copied, in install-list order; `state` gets the refreshed entries (files that
// were hashed and matched) once every worker has ended. Fails with a text-only IoError when a
// worker cannot be started or fails unexpectedly, after the others have ended.
[[nodiscard]] Result<std::vector<distribution::ReleaseFile>, IoError> scan_installation(
    const std::filesystem::path& install_dir, std::span<const distribution::ReleaseFile> files, State& state,
    bool full, std::shared_ptr<ScanCounters> counters, const ScanWorkerStart& on_worker_start = {});

}  // namespace velmora::update
