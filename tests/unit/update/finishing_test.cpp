// What happens to a download once its bytes have arrived: the writer that puts them in the partial
// file, the flush that must come before any rename, and the finishing threads that take both off
// the download slots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_site.h"
#include "fixture_server.h"
#include "platform/file.h"
#include "random_bytes.h"
#include "update/buffered_writer.h"
#include "update/download.h"
#include "update/download_slots.h"
#include "update/fetch.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

using namespace update;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using distribution::Blob;

// A FIFO at `path`: it opens for reading and writing like a file, but cannot be flushed (EINVAL).
void make_fifo(const fs::path& path) {
  // mkfifo does not create the folder, so it is made first.
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// ---- the writer --------------------------------------------------------------------------------

TEST(BufferedWriter, KeepsTheBytesInOrderWhateverThePieceSizes) {
  // The writer's buffer is one fetch block, so the piece sizes below sit around it and around the
  // direct-piece threshold.
  constexpr std::size_t kBuffer = kFetchBlockSize;
  constexpr std::size_t kDirect = BufferedWriter::kDirectPiece;
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  // Sizes just below, at and above the buffer and kDirectPiece, mixed with small pieces that must
  // be buffered first.
  const Case cases[] = {
      {"small pieces within one buffer", {1, 100, 5000}},
      {"small pieces over several buffers", {60'000, 60'000, 60'000, 60'000, 60'000, 60'000}},
      {"a direct piece after buffered bytes", {1000, kDirect, 10, 200'000, 3}},
      {"direct pieces only", {kDirect, 150'000, 192 * 1024}},
      {"a piece just below the direct size between others", {7, kDirect - 1, kDirect, kDirect - 1}},
      {"a piece of the whole buffer and more", {5, kBuffer, kBuffer + 1, 9}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Bytes already in the partial file stay; the writer goes on after them.
    const std::string kept = "kept before";
    const fs::path path = dir.write("objet.part", kept);
    auto file = platform::File::open_read_write(path);
    ASSERT_TRUE(file) << c.name;
    std::vector<std::byte> buffer(kBuffer);
    BufferedWriter writer(*file, buffer, kept.size());
    std::string expected = kept;
    // Each piece gets its own seed so the pieces differ and bytes written out of order would show.
    unsigned seed = 1;
    for (const std::size_t size : c.pieces) {
      const std::string piece = random_bytes(size, seed++);
      ASSERT_TRUE(writer.write(std::as_bytes(std::span(piece.data(), piece.size())))) << c.name;
      expected += piece;
    }
    // Flushed before reading so that bytes still held in the buffer are in the file too.
    ASSERT_TRUE(writer.flush()) << c.name;
    EXPECT_TRUE(read_file(path) == expected) << c.name;
  }
}

// ---- the flush ---------------------------------------------------------------------------------

TEST(ReceivedObject, AFailedFlushIsAWriteErrorAndTakesBackTheBytes) {
  TempDir dir;
  make_fifo(dir / "objet.part");
  auto fifo = platform::File::open_read_write(dir / "objet.part");
  ASSERT_TRUE(fifo);
  // 1500 stands for bytes of several objects, and this object accounts for 1000 of them.
  std::atomic<std::uint64_t> counter{1500};
  ReceivedObject unflushable(std::move(*fifo), counter, 1000);
  // Flushing a FIFO fails with EINVAL, and the object's 1000 bytes come off the counter: 1500 −
  // 1000 = 500.
  auto flushed = unflushable.flush();
  ASSERT_FALSE(flushed);
  ASSERT_TRUE(flushed.error().is<FetchError::Write>());
  EXPECT_EQ(std::get<FetchError::Write>(flushed.error().value).error.code(), std::errc::invalid_argument);
  EXPECT_EQ(counter.load(), 500U) << "only the bytes of this object are taken back";

  auto file = platform::File::open_read_write(dir.write("plain.part", "bytes"));
  ASSERT_TRUE(file);
  // A regular file flushes, and its 5 bytes stay counted, so the counter does not move.
  ReceivedObject plain(std::move(*file), counter, 5);
  EXPECT_TRUE(plain.flush());
  EXPECT_EQ(counter.load(), 500U);
}

// Same setup as FetchTest, but it calls fetch_object_unflushed, which hands back the received
// object for a later flush.
class UnflushedFetchTest : public ::testing::Test {
 protected:
  Blob publish(const std::string& bytes) {
    const Blob blob = blob_of(bytes);
    root_.write(object_path(blob).substr(1), bytes);
    return blob;
  }
  FixtureServer& fixture() {
    if (!fixture_) {
      auto started = FixtureServer::start({.root = root_.path(), .config_json = {}});
      EXPECT_TRUE(started) << (started ? "" : started.error());
      fixture_.emplace(std::move(*started));
    }
    return *fixture_;
  }
  Result<ReceivedObject, FetchError> fetch(const Blob& blob) {
    return fetch_object_unflushed(FetchTarget{fixture().url(object_path(blob)), part_, blob},
                                  FetchEnvironment{client_, counter_, buffers_, options_});
  }

  TempDir root_;
  TempDir work_;
  const fs::path part_ = work_ / "objet.part";
  net::HttpClient client_ = velmora::testing::make_test_client();
  std::atomic<std::uint64_t> counter_{0};
  FetchBuffers buffers_;
  std::vector<std::chrono::milliseconds> pauses_;
  FetchOptions options_{.head_limit = 10s,
                        .piece_limit = 1000ms,
                        .first_pause = 500ms,
                        .pause = [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); },
                        .stop = {}};
  std::optional<FixtureServer> fixture_;
};

// After the unflushed fetch the bytes are already counted and in the partial file; the later flush
// leaves the counter as it is.
TEST_F(UnflushedFetchTest, AVerifiedObjectComesBackWithItsBytesCountedAndInThePartialFile) {
  const std::string bytes = random_bytes(700'000, 3);
  const Blob blob = publish(bytes);
  auto received = fetch(blob);
  ASSERT_TRUE(received);
  EXPECT_EQ(counter_.load(), bytes.size());
  EXPECT_TRUE(read_file(part_) == bytes);
  ASSERT_TRUE(received->flush());
  EXPECT_EQ(counter_.load(), bytes.size());
}

// Corruption is handled before anything is handed back, just as with fetch_object: three requests,
// two warnings, the file deleted and the counter at zero.
TEST_F(UnflushedFetchTest, ACorruptObjectEndsAsWithTheFlushedFetch) {
  LogCapture log;
  const Blob blob = publish(random_bytes(5000, 4));
  ASSERT_TRUE(fixture().set_faults("{\"" + object_path(blob) + "\": {\"corrupt\": true}}"));
  auto received = fetch(blob);
  ASSERT_FALSE(received);
  EXPECT_EQ(received.error(), FetchError{FetchError::Corrupt{}});
  auto sent = fixture().requests();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), 3U);
  EXPECT_EQ(log.matching({"WARN", "objet corrompu, nouvel essai"}).size(), 2U);
  EXPECT_FALSE(fs::exists(part_)) << "the corrupt file is deleted";
  EXPECT_EQ(counter_.load(), 0U);
  EXPECT_TRUE(pauses_.empty());
}

// ---- the slots with finishing threads ----------------------------------------------------------

// Jobs that return at once, and finishing work that waits until the test lets it go.
class GatedFinishes {
 public:
  // Each job records its index and returns at once; the work it hands back blocks in finish until
  // the test releases that index or all of them.
  HandingSlotJob job() {
    return [this](std::size_t index, FetchBuffers&, std::stop_token) -> Result<FinishWork, UpdateError> {
      {
        const std::lock_guard lock(mutex_);
        started_.push_back(index);
        changed_.notify_all();
      }
      return FinishWork([this, index](std::stop_token stop) { return finish(index, stop); });
    };
  }

  // Waits up to 60 s for at least n started jobs; false on timeout.
  bool wait_started(std::size_t n) {
    return wait([&] { return started_.size() >= n; });
  }
  bool wait_finishing(std::size_t index) {
    return wait([&] { return finishing_.contains(index); });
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
  // Once released, the finishing work of that index ends with DiskFull.
  void fail_on(std::size_t index) { failing_ = index; }

  std::vector<std::size_t> started() {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  std::set<std::size_t> finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }
  std::set<std::size_t> finishing() {
    const std::lock_guard lock(mutex_);
    return finishing_;
  }

 private:
  // Marks the index as finishing and then blocks until it is released or stop is requested.
  Result<void, UpdateError> finish(std::size_t index, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    finishing_.insert(index);
    changed_.notify_all();
    // The stop-token overload of wait returns the predicate's value, so false means stop came
    // before any release.
    if (!changed_.wait(lock, stop, [&] { return released_.contains(index) || release_all_; })) {
      return {};  // stopped: the run has failed elsewhere
    }
    if (index == failing_) {
      return fail(UpdateError{UpdateError::DiskFull{}});
    }
    finished_.insert(index);
    return {};
  }

  // All waits share one 60 s limit so that a broken run fails the test instead of hanging it.
  template <typename Predicate>
  bool wait(Predicate predicate) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, predicate);
  }

  std::mutex mutex_;
  // condition_variable_any is the one that accepts a stop_token in wait.
  std::condition_variable_any changed_;
  std::vector<std::size_t> started_;
  std::set<std::size_t> finishing_;
  std::set<std::size_t> finished_;
  std::set<std::size_t> released_;
  bool release_all_ = false;
  // No index reaches max, so nothing fails unless fail_on is called.
  std::size_t failing_ = std::numeric_limits<std::size_t>::max();
};

// With one slot and one finishing thread, job 0 holds the finisher while jobs 1 and 2 still start:
// the slot does not wait for finishing work.
TEST(FinishingThreads, ASlotTakesItsNextJobWhileTheLastOneIsStillFinishing) {
  GatedFinishes jobs;
  Result<void, UpdateError> result;
  {
    // The jthread joins at the end of the block, after release_all, so result is read only once
    // run_in_slots has returned.
    std::jthread runner([&] {
      result = run_in_slots(3, SlotLimits{.max_in_flight = 1, .finishers = 1, .max_waiting = 2}, jobs.job());
    });
    ASSERT_TRUE(jobs.wait_finishing(0));
    ASSERT_TRUE(jobs.wait_started(3)) << "the one slot went on while job 0 was finishing";
    EXPECT_EQ(jobs.finishing(), std::set<std::size_t>{0}) << "one finishing thread, one work at a time";
    jobs.release_all();
  }
  ASSERT_TRUE(result);
  EXPECT_EQ(jobs.finished(), (std::set<std::size_t>{0, 1, 2}));
}

TEST(FinishingThreads, WaitingWorkIsBoundedSoTheSlotWaitsForRoom) {
  GatedFinishes jobs;
  Result<void, UpdateError> result;
  {
    std::jthread runner([&] {
      result = run_in_slots(10, SlotLimits{.max_in_flight = 1, .finishers = 1, .max_waiting = 1}, jobs.job());
    });
    // Job 0 is finishing, job 1 waits for the finishing thread, job 2 waits for room.
    ASSERT_TRUE(jobs.wait_finishing(0));
    ASSERT_TRUE(jobs.wait_started(3));
    // Exactly three: the slot is blocked handing over job 2's work, so job 3 has not started.
    EXPECT_EQ(jobs.started().size(), 3U);
    jobs.release(0);
    ASSERT_TRUE(jobs.wait_finishing(1));
    ASSERT_TRUE(jobs.wait_started(4)) << "room made by the finishing thread lets the slot go on";
    jobs.release_all();
  }
  ASSERT_TRUE(result);
  EXPECT_EQ(jobs.started().size(), 10U);
  EXPECT_EQ(jobs.finished().size(), 10U);
}

// Job 0's work fails with DiskFull once released; the run must end with that error, queued work
// must never reach finish, and no job may start beyond the five already started.
TEST(FinishingThreads, AFinishingErrorEndsTheRunAndWaitingWorkNeverRuns) {
  GatedFinishes jobs;
  jobs.fail_on(0);
  Result<void, UpdateError> result;
  {
    std::jthread runner([&] {
      result = run_in_slots(50, SlotLimits{.max_in_flight = 1, .finishers = 1, .max_waiting = 3}, jobs.job());
    });
    ASSERT_TRUE(jobs.wait_finishing(0));
    ASSERT_TRUE(jobs.wait_started(5));  // 1 to 3 wait, 4 waits for room
    jobs.release(0);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), UpdateError{UpdateError::DiskFull{}});
  EXPECT_EQ(jobs.finishing(), std::set<std::size_t>{0}) << "the waiting work was dropped";
  EXPECT_TRUE(jobs.finished().empty());
  EXPECT_LE(jobs.started().size(), 5U) << "no job started after the failure";
}

// Job 2 fails in the slot itself while the work of jobs 0 and 1 is still held; the run must end
// with that error, and stopping lets the held work return without finishing.
TEST(FinishingThreads, AJobErrorEndsTheRunWhileWorkIsFinishing) {
  GatedFinishes gated;
  const HandingSlotJob inner = gated.job();
  const HandingSlotJob job = [&](std::size_t index, FetchBuffers& buffers,
                                 std::stop_token stop) -> Result<FinishWork, UpdateError> {
    if (index == 2) {
      return fail(UpdateError{UpdateError::Unreachable{}});
    }
    return inner(index, buffers, std::move(stop));
  };
  // Runs on this thread: the held work is never released, so the run can end only through the stop
  // it sends.
  const auto result = run_in_slots(20, SlotLimits{.max_in_flight = 1, .finishers = 2, .max_waiting = 4}, job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), UpdateError{UpdateError::Unreachable{}});
  EXPECT_EQ(gated.started(), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(gated.finished().empty()) << "stopped finishing work puts nothing in place";
}

// ---- download jobs whose flush fails ----------------------------------------------------------

class FailedFlushTest : public ::testing::Test {
 protected:
  // Each test gets its own nginx site and an update context that installs into a temporary folder;
  // downloads go to .velmora/telechargements inside it.
  void SetUp() override {
    site_ = TestSite::start();
    ASSERT_NE(site_, nullptr);
    context_ = std::make_unique<launcher::UpdateContext>(site_->context(install_.path()));
    fs::create_directories(download_dir_);
  }

  // Writes the object under the site's root at its content address, creating the two-character
  // folder first.
  Blob publish_object(std::string_view content) {
    const Blob blob = blob_of(content);
    const fs::path path = velmora::testing::object_path(site_->root(), blob.sha256);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return blob;
  }

  // The phase refers to fields the fixture owns, so the state, tracker and last save time stay
  // readable after the run.
  DownloadPhase phase() {
    return DownloadPhase{.context = *context_,
                         .tracker = tracker_,
                         .download_dir = download_dir_,
                         .state = state_,
                         .last_save = last_save_,
                         .options = options_};
  }

  std::unique_ptr<TestSite> site_;
  TempDir install_;
  fs::path download_dir_ = install_ / ".velmora/telechargements";
  std::unique_ptr<launcher::UpdateContext> context_;
  ProgressTracker tracker_;
  runtime::Locked<State> state_;
  runtime::Locked<runtime::Clock::time_point> last_save_{runtime::Clock::now()};
  DownloadOptions options_;
};

// The empty object needs no request, so its partial file (a FIFO here) is only opened and flushed.
TEST_F(FailedFlushTest, FailsTheJobAndNothingIsPutInPlace) {
  // The empty object's partial file is named after its sha256 plus .part, so a FIFO there makes
  // its flush fail.
  const Blob empty = blob_of("");
  make_fifo(download_dir_ / (empty.sha256 + ".part"));
  const DownloadJob job{empty, {"game/last"}};
  FetchBuffers buffers;
  auto result = download_job(job, phase(), buffers);
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<UpdateError::Write>()) << result.error().message();
  // Nothing may be placed, recorded or counted for a job whose flush failed.
  EXPECT_FALSE(something_at(install_ / "game/last"));
  EXPECT_TRUE(state_.copy().files.empty());
  EXPECT_EQ(tracker_.download_files().load(), 0U);
}

// Thirty objects with one unflushable empty object among them; with four finishing threads the
// flush happens off the slots, yet the error must still fail the whole download.
TEST_F(FailedFlushTest, FailsTheWholeDownloadWhenFinishingThreadsFlush) {
  std::vector<DownloadJob> jobs;
  for (unsigned i = 0; i < 30; ++i) {
    const std::string content = random_bytes(20'000 + i, i + 10);
    jobs.push_back(DownloadJob{publish_object(content), {"game/f" + std::to_string(i)}});
  }
  const Blob empty = blob_of("");
  make_fifo(download_dir_ / (empty.sha256 + ".part"));
  // Placed in the middle so that other objects are handled both before and after it.
  jobs.insert(jobs.begin() + 15, DownloadJob{empty, {"game/empty"}});
  options_.finishers = 4;  // the finishing threads flush, not the slots

  auto result = download_all(jobs, phase());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<UpdateError::Write>()) << result.error().message();
  EXPECT_FALSE(something_at(install_ / "game/empty"));
  // Whatever was put in place before the failure was flushed first, and is whole and recorded.
  const State state = state_.copy();
  // Which targets exist depends on timing; any that exist must hold the right bytes and be
  // recorded in the state.
  for (const DownloadJob& job : jobs) {
    const fs::path target = install_ / job.targets.front();
    if (something_at(target)) {
      EXPECT_EQ(blob_of(read_file(target)), job.blob) << job.targets.front();
      EXPECT_TRUE(state.files.contains(job.targets.front())) << job.targets.front();
    }
  }
}

// 120 objects of 1000 + 997·i bytes; every tenth one also has a second target, so one blob fills
// two files.
TEST_F(FailedFlushTest, WithoutFailuresEveryObjectIsFlushedPlacedAndRecorded) {
  std::vector<DownloadJob> jobs;
  std::uint64_t bytes = 0;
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
    // Each partial file is gone once its object is in place.
    EXPECT_FALSE(fs::exists(download_dir_ / (job.blob.sha256 + ".part")));
  }
  // The tracker counts target files, 120 + 12 = 132 here, but counts each object's bytes only
  // once.
  EXPECT_EQ(tracker_.download_files().load(), files);
  EXPECT_EQ(tracker_.download_bytes().load(), bytes);
}

}  // namespace
}  // namespace velmora::testing
