// ProgressTracker: the shared progress state of one update run. The engine writes the record
// (phase, totals, version, notice) under the record lock; scan threads and downloads only add to
// atomic counters; the update task's tick takes snapshots in which the done counts, the speed and
// the remaining time come from those counters.
//
// One tracker per run, owned by the update task; the counters are handed out by reference (the scan
// counters in shared ownership) and may be changed from any thread without a lock. The record lock
// and the speed lock are never held together. Nothing here fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "common/update_progress.h"
#include "velmora/base/runtime.h"
#include "velmora/distribution/release.h"

namespace velmora::update {

using Clock = runtime::Clock;

// Lowers `counter` by `amount`, stopping at 0 rather than wrapping.
void take_back(std::atomic<std::uint64_t>& counter, std::uint64_t amount) noexcept;

// Bytes hashed and files checked by the scan.
struct ScanCounters {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> files{0};
};

class ProgressTracker {
 public:
  // `now` is the speed sample's starting time.
  explicit ProgressTracker(Clock::time_point now = Clock::now());
  ProgressTracker(const ProgressTracker&) = delete;
  ProgressTracker& operator=(const ProgressTracker&) = delete;

  // Runs `change` on the record under the record lock; keep it to a few assignments. The record's
  // `speed` and `eta_secs` are left alone: they only exist in snapshots.
  template <typename F>
  auto update_record(F&& change) {
    std::lock_guard lock(record_mutex_);
    return std::forward<F>(change)(record_);
  }

  // total = `total` (bytes) and filesTotal = the number of files, under the record lock.
  void set_totals(std::uint64_t total, std::span<const distribution::ReleaseFile> files);

  [[nodiscard]] std::shared_ptr<ScanCounters> scan_counters() const { return scan_counters_; }
  [[nodiscard]] std::atomic<std::uint64_t>& download_bytes() { return download_bytes_; }
  [[nodiscard]] std::atomic<std::uint64_t>& download_files() { return download_files_; }

  // A copy of the record with the counters, speed and remaining time filled in for its phase.
  // The overload with `now` stands in for the clock readings (tests).
  [[nodiscard]] common::UpdateProgress progress_snapshot();
  [[nodiscard]] common::UpdateProgress progress_snapshot(Clock::time_point now);

 private:
  struct SpeedSample {
    Clock::time_point time;
    std::uint64_t bytes = 0;
    double speed = 0.0;
  };

  template <typename ReadClock>
  common::UpdateProgress snapshot(ReadClock read_clock);

  std::shared_ptr<ScanCounters> scan_counters_ = std::make_shared<ScanCounters>();
  std::atomic<std::uint64_t> download_bytes_{0};
  std::atomic<std::uint64_t> download_files_{0};
  std::mutex record_mutex_;
  common::UpdateProgress record_;
  std::mutex speed_mutex_;
  SpeedSample sample_;
};

}  // namespace velmora::update
