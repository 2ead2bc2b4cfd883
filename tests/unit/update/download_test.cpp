// Download planning, the 48 download slots, and the install against nginx: one job's copies and
// final rename, counters, state entries and the periodic save, the flush that must come before any
// of them, and a whole download phase.
#include "update/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "engine_test_site.h"
#include "random_bytes.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

using namespace update;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using distribution::Blob;
using distribution::ReleaseFile;

// ---- plan_downloads ----------------------------------------------------------------------------

TEST(PlanDownloads, OneJobPerDistinctFingerprintInFirstAppearanceOrder) {
  // blob_of gives a Blob for the given content, so distinct contents give distinct fingerprints.
  const Blob a = blob_of("aaa");
  const Blob b = blob_of("bbb");
  struct Case {
    const char* name;
    std::vector<ReleaseFile> needed;
    std::vector<DownloadJob> jobs;
  };
  // Jobs are grouped by sha256 alone, in the order each fingerprint first appears. A later size
  // for the same fingerprint is dropped, and fingerprints differing only in case make separate
  // jobs.
  const Case cases[] = {
      {"nothing needed", {}, {}},
      {"a and c share content",
       {{"game/a", a}, {"game/b", b}, {"game/c", a}},
       {{a, {"game/a", "game/c"}}, {b, {"game/b"}}}},
      {"same sha256, other size: the first size stays",
       {{"game/a", a}, {"game/z", Blob{99, a.sha256}}},
       {{a, {"game/a", "game/z"}}}},
      {"fingerprints compared as written",
       {{"x", Blob{1, "ab"}}, {"y", Blob{1, "AB"}}},
       {{Blob{1, "ab"}, {"x"}}, {Blob{1, "AB"}, {"y"}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_downloads(c.needed), c.jobs) << c.name;
  }
}

TEST(PlanDownloads, TotalSizeStopsAtTheLargestValue) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<DownloadJob> jobs{{Blob{kMax - 1, "a"}, {"a"}}, {Blob{5, "b"}, {"b"}}};
  // The sum saturates: (kMax - 1) + 5 would wrap around to 3, but it stays at kMax.
  EXPECT_EQ(total_size(jobs), kMax);
  EXPECT_EQ(total_size(std::vector<DownloadJob>{{Blob{2, "a"}, {"a"}}, {Blob{3, "b"}, {"b"}}}), 5U);
}

// ---- run_in_slots ------------------------------------------------------------------------------

// Jobs that wait until the test lets them go (or their token is stopped), counting how many run.
class GatedJobs {
 public:
  // Records the start and the highest number running at once, then blocks until this index is
  // released, everything is released, or the token is stopped. The stop_token overload of wait
  // returns on a stop request even without a release.
  Result<void, UpdateError> run(std::size_t index, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    started_.push_back(index);
    max_running_ = std::max(max_running_, ++running_);
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return released_.contains(index) || release_all_; });
    --running_;
    // Counts jobs that find their token stopped once the wait ends, whichever event woke them.
    stopped_ += stop.stop_requested() ? 1U : 0U;
    changed_.notify_all();
    // The failing index returns DiskFull only after it is released, so the test controls when the
    // failure happens.
    if (index == failing_) {
      return fail(UpdateError{UpdateError::DiskFull{}});
    }
    return {};
  }

  // Waits (within a generous limit) until `n` jobs have started.
  bool wait_started(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The 60-second limit makes a broken scheduler fail the test rather than hang it.
    return changed_.wait_for(lock, 60s, [&] { return started_.size() >= n; });
  }
  void release(std::size_t index) {
    const std::lock_guard lock(mutex_);
    released_.insert(index);
    changed_.notify_all();
  }
  void release_all() {
    const std::lock_guard lock(mutex_);
    release_all_ = true;
    changed_.notify_all();
  }
  // Not locked: it must be called before the runner thread starts.
  void fail_on(std::size_t index) { failing_ = index; }

  std::vector<std::size_t> started() {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t max_running() {
    const std::lock_guard lock(mutex_);
    return max_running_;
  }
  std::size_t stopped() {
    const std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::size_t> started_;
  std::set<std::size_t> released_;
  bool release_all_ = false;
  std::size_t running_ = 0;
  std::size_t max_running_ = 0;
  std::size_t stopped_ = 0;
  // Defaults to the largest index, which no job reaches, so no job fails unless fail_on is called.
  std::size_t failing_ = std::numeric_limits<std::size_t>::max();
};

// 100 jobs in 48 slots. The highest started index is 47 once 48 have started, which shows that
// jobs are taken in index order. Releasing job 17 frees one slot, and the next index taken is 48.
TEST(DownloadSlots, RunAtMost48AndStartThe49thAsSoonAsOneEnds) {
  GatedJobs jobs;
  Result<void, UpdateError> result;
  {
    // The jthread joins at the end of the block, so result is read only after run_in_slots has
    // returned. release_all must come before that join, or the join would wait forever.
    std::jthread runner([&] {
      result = run_in_slots(100, kMaxDownloads, [&](std::size_t index, FetchBuffers&, std::stop_token stop) {
        return jobs.run(index, stop);
      });
    });
    ASSERT_TRUE(jobs.wait_started(48));
    // Every slot is busy: nothing beyond the first 48 has been taken.
    std::vector<std::size_t> started = jobs.started();
    EXPECT_EQ(*std::max_element(started.begin(), started.end()), 47U);
    jobs.release(17);
    ASSERT_TRUE(jobs.wait_started(49));
    started = jobs.started();
    EXPECT_EQ(started.back(), 48U);
    jobs.release_all();
  }
  EXPECT_TRUE(result);
  std::vector<std::size_t> started = jobs.started();
  std::sort(started.begin(), started.end());
  std::vector<std::size_t> all(100);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  EXPECT_EQ(started, all) << "each job runs exactly once";
  EXPECT_EQ(jobs.max_running(), 48U);
}

// Job 5 fails as soon as it is released, while 48 are running. No further job starts, and the
// other 47 running jobs (48 minus the failing one) are woken by their stopped tokens, which lets
// the join at the end of the block finish.
TEST(DownloadSlots, TheFirstErrorStopsTheRunningJobsAndStartsNoOther) {
  GatedJobs jobs;
  jobs.fail_on(5);
  Result<void, UpdateError> result;
  {
    std::jthread runner([&] {
      result = run_in_slots(100, kMaxDownloads, [&](std::size_t index, FetchBuffers&, std::stop_token stop) {
        return jobs.run(index, stop);
      });
    });
    ASSERT_TRUE(jobs.wait_started(48));
    jobs.release(5);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), UpdateError{UpdateError::DiskFull{}});
  const std::vector<std::size_t> started = jobs.started();
  EXPECT_EQ(started.size(), 48U) << "no job started after the failure";
  EXPECT_EQ(jobs.stopped(), 47U) << "the other running jobs saw their token stopped";
}

TEST(DownloadSlots, EachSlotKeepsItsBuffersAcrossJobs) {
  std::set<const std::byte*> buffers;
  std::mutex mutex;
  // Records each job's write buffer address. With 1 slot, all 20 jobs must see a single address;
  // with 3 slots, at most 3 addresses appear across 200 jobs.
  const auto record = [&](std::size_t, FetchBuffers& slot, std::stop_token) -> Result<void, UpdateError> {
    const std::lock_guard lock(mutex);
    buffers.insert(slot.write().data());
    return {};
  };
  ASSERT_TRUE(run_in_slots(20, 1, record));
  EXPECT_EQ(buffers.size(), 1U);
  buffers.clear();
  ASSERT_TRUE(run_in_slots(200, 3, record));
  EXPECT_LE(buffers.size(), 3U);
}

TEST(DownloadSlots, NoJobsSucceedAtOnce) {
  bool called = false;
  EXPECT_TRUE(run_in_slots(0, kMaxDownloads, [&](std::size_t, FetchBuffers&, std::stop_token) {
    called = true;
    return Result<void, UpdateError>{};
  }));
  EXPECT_FALSE(called);
}

// ---- download_job and install_file against nginx -----------------------------------------------

class DownloadJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the site that serves objects, builds an update context rooted at the install folder,
    // and creates the download folder the jobs write their .part files into.
    site_ = TestSite::start();
    ASSERT_NE(site_, nullptr);
    context_ = std::make_unique<update::UpdateContext>(site_->context(install_.path()));
    fs::create_directories(download_dir_);
  }

  // Stores `content` as an object of the site.
  Blob publish_object(std::string_view content) {
    // Writes the content at the site's object path for its sha256, which is where a fetch of that
    // Blob looks.
    const Blob blob = blob_of(content);
    const fs::path path = object_path(site_->root(), blob.sha256);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return blob;
  }

  DownloadPhase phase() {
    // Every call builds a new view over the same fixture members, so the jobs and the checks share
    // one tracker, state and last-save time.
    return DownloadPhase{.context = *context_,
                         .tracker = tracker_,
                         .download_dir = download_dir_,
                         .state = state_,
                         .last_save = last_save_,
                         .options = options_};
  }

  Result<void, UpdateError> run(const DownloadJob& job, std::chrono::seconds save_interval = kSaveInterval) {
    // Sets the save interval, then runs the job with fresh buffers.
    options_.save_interval = save_interval;
    FetchBuffers buffers;
    return download_job(job, phase(), buffers);
  }

  std::unique_ptr<TestSite> site_;
  TempDir install_;
  TempDir outside_;
  fs::path download_dir_ = install_ / ".velmora/telechargements";
  std::unique_ptr<update::UpdateContext> context_;
  ProgressTracker tracker_;
  runtime::Locked<State> state_;
  // The last save is set to the fixture's creation time, so a periodic save is due only once the
  // interval has passed since then. With 0s, every finished job finds a save due.
  runtime::Locked<runtime::Clock::time_point> last_save_{runtime::Clock::now()};
  DownloadOptions options_;
};

TEST_F(DownloadJobTest, CopiesToEveryTargetButTheLastAndMovesThePartialFileThere) {
  const std::string content(300'000, 'q');
  const Blob blob = publish_object(content);
  // A wrong copy found by the scan, and a link that must be replaced, not written through.
  install_.write("game/c", "damaged");
  const fs::path victim = outside_.write("victim", "keep me");
  fs::create_directories(install_ / "game");
  fs::create_symlink(victim, install_ / "game/link");

  // The last target, game/c, receives the moved partial file, and the two earlier targets receive
  // copies.
  const DownloadJob job{blob, {"game/new/deep/a", "game/link", "game/c"}};
  // An interval no slow machine can outlast, so the no-save check below never depends on timing.
  ASSERT_TRUE(run(job, std::chrono::hours(24)));

  for (const std::string& target : job.targets) {
    EXPECT_EQ(read_file(install_ / target), content) << target;
    const auto metadata = platform::file_metadata(install_ / target);
    ASSERT_TRUE(metadata);
    const auto state = state_.copy();
    ASSERT_TRUE(state.files.contains(target)) << target;
    EXPECT_EQ(state.files.at(target),
              (Installed{blob.size, blob.sha256, *modified_nanos(metadata->modified)}));
  }
  EXPECT_FALSE(fs::is_symlink(install_ / "game/link"));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::exists(download_dir_ / (blob.sha256 + ".part")));
  // Three files are placed, but the bytes are counted once, from the single fetch.
  EXPECT_EQ(tracker_.download_files().load(), 3U);
  EXPECT_EQ(tracker_.download_bytes().load(), content.size()) << "fetched once, copies cost no bytes";
  EXPECT_EQ(site_->object_requests(), 1U);
  EXPECT_FALSE(fs::exists(state_path(install_.path()))) << "no periodic save before the interval has passed";
}

TEST_F(DownloadJobTest, SavesTheStateWhenTheIntervalHasPassed) {
  const Blob blob = publish_object("saved");
  ASSERT_TRUE(run(DownloadJob{blob, {"client.dat"}}, 0s));
  const State saved = load_state(install_.path());
  ASSERT_TRUE(saved.files.contains("client.dat"));
  EXPECT_EQ(saved.files.at("client.dat").sha256, blob.sha256);
}

TEST_F(DownloadJobTest, AFailedPeriodicSaveIsLoggedAndTheJobStillSucceeds) {
  const Blob blob = publish_object("unsaved");
  // etat.tmp cannot be written where a folder of that name stands.
  fs::create_directories(install_ / ".velmora/etat.tmp");
  LogCapture log;
  ASSERT_TRUE(run(DownloadJob{blob, {"game/x"}}, 0s));
  EXPECT_EQ(
      log.matching({"WARN", "launcher_lib::update", "état de l'installation non enregistré", "error"}).size(),
      1U);
  EXPECT_EQ(read_file(install_ / "game/x"), "unsaved");
}

TEST_F(DownloadJobTest, AMissingObjectNamesTheFirstTarget) {
  const DownloadJob job{blob_of("never published"), {"game/first", "game/second"}};
  auto result = run(job);
  ASSERT_FALSE(result);
  // The message names the first target, not the job's other targets.
  EXPECT_EQ(result.error().message(),
            "Téléchargement de game/first impossible : fichier absent du site (404 Not Found)");
  EXPECT_FALSE(fs::exists(install_ / "game/first"));
  EXPECT_EQ(tracker_.download_files().load(), 0U);
}

TEST_F(DownloadJobTest, AMalformedFingerprintSendsNoRequest) {
  // 64 capital letters are not accepted as a fingerprint, so the job is rejected before any
  // request reaches the site.
  const DownloadJob job{Blob{3, std::string(64, 'A')}, {"game/x"}};
  auto result = run(job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), UpdateError{UpdateError::BadRelease{"empreinte invalide"}});
  EXPECT_EQ(site_->object_requests(), 0U);
}

TEST_F(DownloadJobTest, AJobWhoseTokenIsStoppedPlacesNothing) {
  const Blob blob = publish_object("abandoned");
  std::stop_source stop;
  stop.request_stop();
  FetchBuffers buffers;
  // With the token stopped before the call, download_job still returns success, yet nothing is
  // placed or recorded.
  ASSERT_TRUE(download_job(DownloadJob{blob, {"game/x"}},
                           DownloadPhase{.context = *context_,
                                         .tracker = tracker_,
                                         .download_dir = download_dir_,
                                         .state = state_,
                                         .last_save = last_save_,
                                         .options = options_},
                           buffers, stop.get_token()));
  // Whatever arrived before the fetch saw the token stays for a later run; nothing is placed.
  EXPECT_TRUE(std::string("abandoned").starts_with(read_file(download_dir_ / (blob.sha256 + ".part"))));
  EXPECT_FALSE(fs::exists(install_ / "game/x"));
  EXPECT_TRUE(state_.copy().files.empty());
}

// A stopped token is only looked at once the fetch has returned: a partial file that already holds
// the whole object needs no request, so the fetch completes and flushes it all the same.
TEST_F(DownloadJobTest, AStopAfterTheFetchLeavesTheWholeObjectInTheDownloadFolder) {
  // The partial file is already complete, so the fetch makes no request, and the stop request is
  // honoured only after the fetch has returned.
  const std::string content = random_bytes(50'000, 7);
  const Blob blob = publish_object(content);
  const fs::path part = download_dir_ / (blob.sha256 + ".part");
  std::ofstream(part, std::ios::binary) << content;
  std::stop_source stop;
  stop.request_stop();
  FetchBuffers buffers;
  ASSERT_TRUE(download_job(DownloadJob{blob, {"game/x", "game/y"}}, phase(), buffers, stop.get_token()));
  EXPECT_TRUE(read_file(part) == content);
  EXPECT_FALSE(something_at(install_ / "game/x"));
  EXPECT_FALSE(something_at(install_ / "game/y"));
  EXPECT_TRUE(state_.copy().files.empty());
  EXPECT_EQ(tracker_.download_files().load(), 0U);
  EXPECT_EQ(site_->object_requests(), 0U);
}

// The empty object needs no request, so its partial file is only opened and flushed.
TEST_F(DownloadJobTest, AFailedFlushFailsTheJobAndNothingIsPutInPlace) {
  const Blob empty = blob_of("");
  // flush_failing_for makes the flush fail for this one path only. The empty object needs no
  // request, so only the flush can fail the job.
  options_.fetch.flush = flush_failing_for(download_dir_ / (empty.sha256 + ".part"));
  const DownloadJob job{empty, {"game/last"}};
  FetchBuffers buffers;
  auto result = download_job(job, phase(), buffers);
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<UpdateError::Write>()) << result.error().message();
  EXPECT_FALSE(something_at(install_ / "game/last"));
  EXPECT_TRUE(state_.copy().files.empty());
  EXPECT_EQ(tracker_.download_files().load(), 0U);
}

// ---- download_all against nginx ----------------------------------------------------------------

using DownloadAllTest = DownloadJobTest;

TEST_F(DownloadAllTest, AFailedFlushFailsTheWholeDownload) {
  // 31 jobs, with the failing empty object inserted at index 15, so some jobs may finish before
  // the failure and some may never run.
  std::vector<DownloadJob> jobs;
  for (unsigned i = 0; i < 30; ++i) {
    const std::string content = random_bytes(20'000 + i, i + 10);
    jobs.push_back(DownloadJob{publish_object(content), {"game/f" + std::to_string(i)}});
  }
  const Blob empty = blob_of("");
  options_.fetch.flush = flush_failing_for(download_dir_ / (empty.sha256 + ".part"));
  jobs.insert(jobs.begin() + 15, DownloadJob{empty, {"game/empty"}});

  auto result = download_all(jobs, phase());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<UpdateError::Write>()) << result.error().message();
  EXPECT_FALSE(something_at(install_ / "game/empty"));
  // Whatever was put in place before the failure was flushed first, and is whole and recorded.
  const State state = state_.copy();
  for (const DownloadJob& job : jobs) {
    const fs::path target = install_ / job.targets.front();
    if (something_at(target)) {
      EXPECT_EQ(blob_of(read_file(target)), job.blob) << job.targets.front();
      EXPECT_TRUE(state.files.contains(job.targets.front())) << job.targets.front();
    }
  }
}

TEST_F(DownloadAllTest, WithoutFailuresEveryObjectIsFlushedPlacedAndRecorded) {
  std::vector<DownloadJob> jobs;
  std::uint64_t bytes = 0;
  // Sizes are 1000 + 997·i bytes. Every tenth job (i = 0, 10, …, 110) gets a second target, which
  // makes 132 placed files for 120 fetched objects.
  for (unsigned i = 0; i < 120; ++i) {
    const std::string content = random_bytes(1000 + 997 * i, i + 100);
    bytes += content.size();
    jobs.push_back(DownloadJob{publish_object(content), {"game/a" + std::to_string(i)}});
    if (i % 10 == 0) {
      jobs.back().targets.push_back("game/b" + std::to_string(i));
    }
  }
  ASSERT_TRUE(download_all(jobs, phase()));
  const State state = state_.copy();
  std::size_t files = 0;
  for (const DownloadJob& job : jobs) {
    for (const std::string& target : job.targets) {
      ++files;
      EXPECT_EQ(blob_of(read_file(install_ / target)), job.blob) << target;
      ASSERT_TRUE(state.files.contains(target)) << target;
      EXPECT_EQ(state.files.at(target).sha256, job.blob.sha256);
    }
    EXPECT_FALSE(fs::exists(download_dir_ / (job.blob.sha256 + ".part")));
  }
  EXPECT_EQ(tracker_.download_files().load(), files);
  EXPECT_EQ(tracker_.download_bytes().load(), bytes);
}

// While the jobs run, their entries reach the whole State only through the saves: entries found
// before the downloads must survive them, a download must replace the older entry of its path, and
// every periodic save must be a valid state holding the earlier entries.
TEST_F(DownloadAllTest, PeriodicSavesKeepTheEarlierEntriesAndTheStateEndsWhole) {
  // game/kept has no job and must survive. game/a3 has an older entry that its download must
  // replace.
  const Installed earlier{9, std::string(64, 'e'), 99};
  state_.with([&](State& state) {
    state.files["game/kept"] = earlier;
    state.files["game/a3"] = Installed{1, std::string(64, '0'), 1};  // replaced by its download
  });
  std::vector<DownloadJob> jobs;
  for (unsigned i = 0; i < 60; ++i) {
    jobs.push_back(
        DownloadJob{publish_object(random_bytes(500 + i, i + 300)), {"game/a" + std::to_string(i)}});
  }
  options_.save_interval = 0s;  // every job that ends finds a save due
  ASSERT_TRUE(download_all(jobs, phase()));

  const State state = state_.copy();
  // 60 downloaded paths plus game/kept. game/a3 is not counted twice because its entry is
  // replaced.
  EXPECT_EQ(state.files.size(), jobs.size() + 1);
  ASSERT_TRUE(state.files.contains("game/kept"));
  EXPECT_EQ(state.files.at("game/kept"), earlier);
  for (const DownloadJob& job : jobs) {
    ASSERT_TRUE(state.files.contains(job.targets.front())) << job.targets.front();
    EXPECT_EQ(state.files.at(job.targets.front()).sha256, job.blob.sha256) << job.targets.front();
  }
  // The last periodic save: a valid state, the earlier entry in it, every entry one of the final ones.
  ASSERT_TRUE(fs::exists(state_path(install_.path()))) << "a save was due for every job";
  const State on_disk = load_state(install_.path());
  ASSERT_FALSE(on_disk.files.empty());
  ASSERT_TRUE(on_disk.files.contains("game/kept"));
  EXPECT_EQ(on_disk.files.at("game/kept"), earlier);
  for (const auto& [path, entry] : on_disk.files) {
    ASSERT_TRUE(state.files.contains(path)) << path;
    // game/a3 is exempt because a save written before its download finished can still hold the
    // older entry.
    if (path != "game/a3") {
      EXPECT_EQ(entry, state.files.at(path)) << path;
    }
  }
}

// A failed download still gives back the whole State, the earlier entries and what was recorded.
TEST_F(DownloadAllTest, AFailedDownloadStillGivesBackTheWholeState) {
  const Installed earlier{9, std::string(64, 'e'), 99};
  state_.with([&](State& state) { state.files["game/kept"] = earlier; });
  const DownloadJob placed{publish_object("placed"), {"game/placed"}};
  const DownloadJob missing{blob_of("never published"), {"game/missing"}};
  // One download at a time with a save due after each, so whatever gets recorded before the
  // missing object fails is what the final state must keep.
  options_.max_in_flight = 1;
  options_.save_interval = 0s;
  const std::vector<DownloadJob> jobs{placed, missing};
  ASSERT_FALSE(download_all(jobs, phase()));
  const State state = state_.copy();
  ASSERT_TRUE(state.files.contains("game/kept"));
  EXPECT_EQ(state.files.at("game/kept"), earlier);
  EXPECT_TRUE(state.files.contains("game/placed"));
  EXPECT_FALSE(state.files.contains("game/missing"));
}

TEST(InstallFile, CreatesFoldersAndReplacesTheTarget) {
  TempDir dir;
  const fs::path from = dir.write("from.part", "new");
  dir.write("game/existing", "old");
  // install_file moves the partial file onto the target, replacing the old file, so the source
  // must be gone afterwards.
  ASSERT_TRUE(install_file(from, dir / "game/existing"));
  EXPECT_EQ(read_file(dir / "game/existing"), "new");
  EXPECT_FALSE(fs::exists(from));

  const fs::path again = dir.write("again.part", "deep");
  // Missing parent folders a/b/c are created on the way.
  ASSERT_TRUE(install_file(again, dir / "a/b/c/file"));
  EXPECT_EQ(read_file(dir / "a/b/c/file"), "deep");

  // A source that does not exist is reported as a Write error.
  auto missing = install_file(dir / "missing.part", dir / "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<UpdateError::Write>());
}

}  // namespace
}  // namespace velmora::testing
