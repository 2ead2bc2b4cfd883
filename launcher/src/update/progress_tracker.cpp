/*
 * Builds progress snapshots: the record is copied under its lock, then the done counts come from
 * the atomic counters of the current phase, and while downloading, a smoothed speed and remaining
 * time are derived from byte deltas sampled at least 500 ms apart.
 */
#include "update/progress_tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace velmora::update {
namespace {

// A snapshot closer than this to the last sample reuses that sample's speed instead of measuring
// over a short gap.
constexpr std::chrono::nanoseconds kMinSampleGap = std::chrono::milliseconds(500);

// Rounded half away from zero; negatives become 0, values beyond u64 its largest value.
std::uint64_t to_count(double value) {
  const double rounded = std::round(value);
  // The negated comparison also sends NaN to 0, since NaN > 0 is false.
  if (!(rounded > 0.0)) {
    return 0;
  }
  // 2^64 is exactly representable; anything at or above it does not fit.
  if (rounded >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(rounded);
}

}  // namespace

void take_back(std::atomic<std::uint64_t>& counter, std::uint64_t amount) noexcept {
  if (amount == 0) {
    return;
  }
  std::uint64_t current = counter.load(std::memory_order_relaxed);
  // Retries with the freshly loaded value until no other thread changed the counter in between;
  // current 5 and amount 8 store 0.
  while (!counter.compare_exchange_weak(current, current > amount ? current - amount : 0,
                                        std::memory_order_relaxed)) {
  }
}

ProgressTracker::ProgressTracker(Clock::time_point now) : sample_{now, 0, 0.0} {}

void ProgressTracker::set_totals(std::uint64_t total, std::span<const distribution::ReleaseFile> files) {
  std::lock_guard lock(record_mutex_);
  record_.total = total;
  record_.files_total = files.size();
}

common::UpdateProgress ProgressTracker::progress_snapshot() {
  return snapshot([] { return Clock::now(); });
}

common::UpdateProgress ProgressTracker::progress_snapshot(Clock::time_point now) {
  return snapshot([now] { return now; });
}

template <typename ReadClock>
common::UpdateProgress ProgressTracker::snapshot(ReadClock read_clock) {
  common::UpdateProgress copy;
  {
    std::lock_guard lock(record_mutex_);
    copy = record_;
  }
  switch (copy.phase) {
    case common::UpdatePhase::Launcher:
    case common::UpdatePhase::Downloading: {
      // Clamped to total, so done never exceeds it and total - done below cannot wrap.
      copy.done = std::min(download_bytes_.load(std::memory_order_relaxed), copy.total);
      copy.files_done = download_files_.load(std::memory_order_relaxed);
      double speed = 0.0;
      {
        std::lock_guard lock(speed_mutex_);
        const Clock::time_point now = read_clock();
        // A clock reading earlier than the sample gives a zero gap, which never reaches the
        // threshold, so the sample stays.
        const auto gap = now > sample_.time ? now - sample_.time : Clock::duration::zero();
        if (gap >= kMinSampleGap) {
          const double elapsed = std::chrono::duration<double>(gap).count();
          const double rate =
              static_cast<double>(copy.done > sample_.bytes ? copy.done - sample_.bytes : 0) / elapsed;
          // The first measured rate is taken as is; afterwards, rate 1000 with previous speed 2000
          // gives 0.3*1000 + 0.7*2000 = 1700 B/s.
          sample_.speed = sample_.speed == 0.0 ? rate : 0.3 * rate + 0.7 * sample_.speed;
          sample_.time = read_clock();
          sample_.bytes = copy.done;
        }
        speed = sample_.speed;
      }
      copy.speed = to_count(speed);
      // At 1 B/s or less no remaining time is given; 1,000,000 bytes left at 1700 B/s gives 588 s.
      if (speed > 1.0) {
        copy.eta_secs = to_count(static_cast<double>(copy.total - copy.done) / speed);
      } else {
        copy.eta_secs.reset();
      }
      break;
    }
    case common::UpdatePhase::Scanning:
      // Speed and eta_secs stay as copied from the record.
      copy.done = scan_counters_->bytes.load(std::memory_order_relaxed);
      copy.files_done = scan_counters_->files.load(std::memory_order_relaxed);
      break;
    // These phases show the record exactly as update_record left it.
    case common::UpdatePhase::Checking:
    case common::UpdatePhase::Installing:
    case common::UpdatePhase::Ready:
    case common::UpdatePhase::Failed:
      break;
  }
  return copy;
}

}  // namespace velmora::update
