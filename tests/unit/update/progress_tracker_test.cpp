/*
 * Tests ProgressTracker, which keeps an update record changed through update_record and builds
 * each snapshot from it at a time the caller passes in. In Downloading and Launcher the snapshot
 * takes done and files_done from the download counters, in Scanning from the scan counters, and in
 * any other phase it returns the record as stored. Speed comes from samples taken at least half a
 * second apart, smoothed as 0.3 × new plus 0.7 × old, and the remaining time is rounded to whole
 * seconds. take_back lowers an atomic counter but never below zero.
 */
#include "update/progress_tracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using namespace update;

using std::chrono::milliseconds;

class TrackerTest : public ::testing::Test {
 protected:
  // Changes only the phase and total, so whatever the test has put in the counters stays in place.
  void enter(common::UpdatePhase phase, std::uint64_t total) {
    tracker_.update_record([&](common::UpdateProgress& record) {
      record.phase = phase;
      record.total = total;
    });
  }
  // Time is passed in rather than read from the clock, so the tests never sleep, and a negative
  // offset stands for a clock that went back.
  common::UpdateProgress at(milliseconds since_start) {
    return tracker_.progress_snapshot(start_ + since_start);
  }

  // Declared before tracker_ so that it is initialised first, since members are initialised in
  // declaration order and tracker_ is built from it.
  const Clock::time_point start_ = Clock::now();
  ProgressTracker tracker_{start_};
};

TEST_F(TrackerTest, StartsCheckingWithEverythingEmpty) {
  const common::UpdateProgress snapshot = at(milliseconds(0));
  EXPECT_EQ(snapshot, common::UpdateProgress{});
  EXPECT_EQ(snapshot.phase, common::UpdatePhase::Checking);
}

// Counters are set high on purpose: in these four phases they must not show through, and speed and
// remaining time stay empty.
TEST_F(TrackerTest, PhasesWithoutCountersReturnTheRecordUnchanged) {
  tracker_.download_bytes() = 500;
  tracker_.download_files() = 3;
  tracker_.scan_counters()->bytes = 700;
  tracker_.scan_counters()->files = 4;
  for (const common::UpdatePhase phase : {common::UpdatePhase::Checking, common::UpdatePhase::Installing,
                                          common::UpdatePhase::Ready, common::UpdatePhase::Failed}) {
    tracker_.update_record([&](common::UpdateProgress& record) {
      record.phase = phase;
      record.total = 1000;
      record.done = 10;
      record.files_done = 1;
      record.version = "1.4";
    });
    const common::UpdateProgress snapshot = at(milliseconds(5000));
    EXPECT_EQ(snapshot.done, 10u) << common::phase_name(phase);
    EXPECT_EQ(snapshot.files_done, 1u) << common::phase_name(phase);
    EXPECT_EQ(snapshot.speed, 0u) << common::phase_name(phase);
    EXPECT_FALSE(snapshot.eta_secs) << common::phase_name(phase);
    EXPECT_EQ(snapshot.version, "1.4") << common::phase_name(phase);
  }
}

// 5000 bytes against a total of 1000 shows as 1000, while the file count of 2 is not clamped.
TEST_F(TrackerTest, DownloadDoneIsClampedToTotal) {
  enter(common::UpdatePhase::Downloading, 1000);
  tracker_.download_bytes() = 5000;
  tracker_.download_files() = 2;
  const common::UpdateProgress snapshot = at(milliseconds(100));
  EXPECT_EQ(snapshot.done, 1000u);
  EXPECT_EQ(snapshot.files_done, 2u);
}

// 4000 bytes in 1 s gives 4000 B/s, and 4000 bytes left at that rate gives 1 s.
TEST_F(TrackerTest, LauncherPhaseReadsTheDownloadCounters) {
  enter(common::UpdatePhase::Launcher, 8000);
  tracker_.download_bytes() = 4000;
  const common::UpdateProgress snapshot = at(milliseconds(1000));
  EXPECT_EQ(snapshot.done, 4000u);
  EXPECT_EQ(snapshot.speed, 4000u);
  EXPECT_EQ(snapshot.eta_secs, 1u);
}

TEST_F(TrackerTest, FirstSampleIsRawThenSmoothed) {
  enter(common::UpdatePhase::Downloading, 1'000'000);
  tracker_.download_bytes() = 4000;
  // With no earlier speed the first sample is not smoothed: 4000 bytes over 1 s.
  EXPECT_EQ(at(milliseconds(1000)).speed, 4000u);
  // 6000 B/s over the next second: 0.3 × 6000 + 0.7 × 4000.
  tracker_.download_bytes() = 10'000;
  EXPECT_EQ(at(milliseconds(2000)).speed, 4600u);
}

TEST_F(TrackerTest, SnapshotsCloserThanHalfASecondKeepTheSample) {
  enter(common::UpdatePhase::Downloading, 1'000'000);
  tracker_.download_bytes() = 4000;
  EXPECT_EQ(at(milliseconds(1000)).speed, 4000u);
  tracker_.download_bytes() = 400'000;
  // Only 0.3 s after the 1 s sample, so no new sample is taken and the old speed is returned.
  EXPECT_EQ(at(milliseconds(1300)).speed, 4000u);
  // The sample still dates from 1 s: 396,000 bytes over 0.5 s.
  EXPECT_EQ(at(milliseconds(1500)).speed, static_cast<std::uint64_t>(0.3 * 792'000 + 0.7 * 4000));
}

// At 499 ms too little time has passed for a sample, and with the time before the start no sample
// is possible; with no speed there is no remaining time.
TEST_F(TrackerTest, NoSampleBeforeHalfASecondOrWhenTheClockGoesBack) {
  enter(common::UpdatePhase::Downloading, 1000);
  tracker_.download_bytes() = 400;
  EXPECT_EQ(at(milliseconds(499)).speed, 0u);
  EXPECT_EQ(at(milliseconds(-2000)).speed, 0u);
  EXPECT_FALSE(at(milliseconds(-2000)).eta_secs);
}

TEST_F(TrackerTest, RemainingTimeRoundsHalfAwayFromZero) {
  // 4,000 B/s with 10,000 bytes left: 2.5 s.
  enter(common::UpdatePhase::Downloading, 14'000);
  tracker_.download_bytes() = 4000;
  const common::UpdateProgress snapshot = at(milliseconds(1000));
  EXPECT_EQ(snapshot.speed, 4000u);
  // 10,000 / 4000 = 2.5, which rounds to 3.
  EXPECT_EQ(snapshot.eta_secs, 3u);
}

TEST_F(TrackerTest, NoRemainingTimeAtOneBytePerSecondOrLess) {
  enter(common::UpdatePhase::Downloading, 100);
  tracker_.download_bytes() = 1;
  const common::UpdateProgress one = at(milliseconds(1000));
  EXPECT_EQ(one.speed, 1u);
  EXPECT_FALSE(one.eta_secs);
  // A speed that then decays towards 0 with nothing new received.
  const common::UpdateProgress slower = at(milliseconds(2000));
  EXPECT_EQ(slower.speed, 1u);  // 0.7 rounds up
  EXPECT_FALSE(slower.eta_secs);
}

// The sample counts min(1,000,000, 1000) = 1000 bytes over 1 s, and with nothing left the
// remaining time is 0, not empty.
TEST_F(TrackerTest, SampleCountsOnlyBytesWithinTotal) {
  enter(common::UpdatePhase::Downloading, 1000);
  tracker_.download_bytes() = 1'000'000;
  const common::UpdateProgress snapshot = at(milliseconds(1000));
  EXPECT_EQ(snapshot.speed, 1000u);
  EXPECT_EQ(snapshot.eta_secs, 0u);
}

// Once the phase is Installing, done reads the record's own 0, which shows that the download
// figures were only computed for the snapshot and never stored.
TEST_F(TrackerTest, SpeedAndRemainingTimeNeverReachTheRecord) {
  enter(common::UpdatePhase::Downloading, 10'000);
  tracker_.download_bytes() = 4000;
  ASSERT_EQ(at(milliseconds(1000)).speed, 4000u);
  tracker_.update_record(
      [](common::UpdateProgress& record) { record.phase = common::UpdatePhase::Installing; });
  const common::UpdateProgress snapshot = at(milliseconds(2000));
  EXPECT_EQ(snapshot.speed, 0u);
  EXPECT_FALSE(snapshot.eta_secs);
  EXPECT_EQ(snapshot.done, 0u);
}

// A total of 0 does not clamp the scan figures, and the 99 download bytes play no part in
// Scanning.
TEST_F(TrackerTest, ScanningFollowsTheScanCountersWithoutClamping) {
  enter(common::UpdatePhase::Scanning, 0);
  const std::shared_ptr<ScanCounters> counters = tracker_.scan_counters();
  counters->bytes = 123'456;
  counters->files = 7;
  tracker_.download_bytes() = 99;
  const common::UpdateProgress snapshot = at(milliseconds(3000));
  EXPECT_EQ(snapshot.total, 0u);
  EXPECT_EQ(snapshot.done, 123'456u);
  EXPECT_EQ(snapshot.files_done, 7u);
  EXPECT_EQ(snapshot.speed, 0u);
  EXPECT_FALSE(snapshot.eta_secs);
}

// The three default-built files count only by number; the byte total is taken as given.
TEST_F(TrackerTest, SetTotalsCountsTheFiles) {
  const std::vector<distribution::ReleaseFile> files(3);
  tracker_.set_totals(4096, files);
  const common::UpdateProgress snapshot = at(milliseconds(0));
  EXPECT_EQ(snapshot.total, 4096u);
  EXPECT_EQ(snapshot.files_total, 3u);
}

// The subtraction stops at zero instead of wrapping, and away from zero it is exact, as at the
// maximum value.
TEST(TakeBack, StopsAtZero) {
  struct Case {
    std::uint64_t start;
    std::uint64_t amount;
    std::uint64_t expected;
  };
  for (const Case c :
       {Case{10, 3, 7}, Case{5, 8, 0}, Case{5, 5, 0}, Case{0, 1, 0},
        Case{std::numeric_limits<std::uint64_t>::max(), 1, std::numeric_limits<std::uint64_t>::max() - 1}}) {
    std::atomic<std::uint64_t> counter{c.start};
    take_back(counter, c.amount);
    EXPECT_EQ(counter.load(), c.expected) << c.start << " - " << c.amount;
  }
}

// Each thread adds 3 before it takes 2, so the counter always holds at least 2 when take_back runs
// and the clamp never applies; each lost update would show in the final 4 × 10,000 × 1 = 40,000.
TEST(TakeBack, ConcurrentWithAdditions) {
  std::atomic<std::uint64_t> counter{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10'000; ++i) {
        counter.fetch_add(3);
        take_back(counter, 2);
      }
    });
  }
  // Clearing the jthreads joins them, so every thread has finished before the check.
  threads.clear();
  EXPECT_EQ(counter.load(), 40'000u);
}

}  // namespace
}  // namespace velmora::testing
