// The install scan on real files: what is kept, hashed or needed, the four worker threads, the
// order of the result, symbolic links and times before 1970.
#include "update/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "release_builder.h"
#include "temp_dir.h"
#include "update_test_helpers.h"
#include "velmora/base/c_handle.h"
#include "velmora/base/unique_fd.h"

namespace velmora::testing {
namespace {

using namespace update;

namespace fs = std::filesystem;
using distribution::Blob;
using distribution::ReleaseFile;

// Builds a ReleaseFile whose blob comes from blob_of on the same content, so its listed size and
// fingerprint match what dir.write puts on disk for that content.
ReleaseFile listed(std::string path, std::string_view content) {
  return ReleaseFile{std::move(path), blob_of(content)};
}

// A missing metadata result is recorded as a non-fatal failure naming the path, and a default
// FileMetadata is returned so the test can still run to its end.
platform::FileMetadata metadata_of(const fs::path& path) {
  auto metadata = platform::file_metadata(path);
  EXPECT_TRUE(metadata) << path;
  return metadata.value_or(platform::FileMetadata{});
}

// The first timespec, UTIME_OMIT, leaves the access time alone; only the modification time is set,
// and negative seconds are allowed so times before 1970 can be planted. The ASSERT leaves only
// this helper, not the calling test.
void set_mtime(const fs::path& path, std::int64_t seconds, std::int64_t nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Keeps only the paths, in the order given, so the needed list can be compared as plain strings.
std::vector<std::string> paths_of(const std::vector<ReleaseFile>& files) {
  std::vector<std::string> paths;
  for (const ReleaseFile& file : files) {
    paths.push_back(file.path);
  }
  return paths;
}

// Summary of one scan: the needed paths, and the two counters read after the scan has returned.
struct Scan {
  std::vector<std::string> needed;
  // Bytes read for hashing; the tests use it to tell whether a file was read at all.
  std::uint64_t bytes = 0;
  // Files checked. The tests expect every listed file to be counted, including missing,
  // non-regular and kept files.
  std::uint64_t files = 0;
};

// Runs a scan with fresh counters and no start hook. On failure it reports the error message and
// returns an empty needed list, but the counters are still read.
Scan scan(const TempDir& dir, const std::vector<ReleaseFile>& files, State& state, bool full) {
  auto counters = std::make_shared<ScanCounters>();
  auto needed = scan_installation(dir.path(), files, state, full, counters);
  EXPECT_TRUE(needed) << (needed ? "" : needed.error().message());
  return Scan{needed ? paths_of(*needed) : std::vector<std::string>{}, counters->bytes.load(),
              counters->files.load()};
}

// ---- is_unchanged ------------------------------------------------------------------------------

struct UnchangedCase {
  const char* name;
  std::string listed_path;
  // Stored in the state under "game/a.bin", whatever listed_path is.
  Installed recorded;
  // The size and time as seen on disk.
  platform::FileMetadata metadata;
  bool unchanged;
};

// The recorded time 1'000'000'123 is {1, 123} in nanoseconds: 1 × 10^9 + 123. The "other recorded
// size" case sets the file size and the recorded size both to 6, and it is still false, because
// the expected blob has size 5. Time {-1, 999'999'999} has no nanosecond value, so it never
// matches a recorded 0; {0, 0} gives exactly 0 and does match.
TEST(IsUnchanged, NeedsTheExactEntryFingerprintSizeAndTime) {
  const Blob expected = blob_of("hello");
  const Installed recorded{5, expected.sha256, 1'000'000'123};
  const platform::FileMetadata same{5, {1, 123}};
  const UnchangedCase cases[] = {
      {"all equal", "game/a.bin", recorded, same, true},
      {"path in another case", "game/A.bin", recorded, same, false},
      {"other recorded fingerprint", "game/a.bin", {5, std::string(64, '0'), 1'000'000'123}, same, false},
      {"other recorded size", "game/a.bin", {6, expected.sha256, 1'000'000'123}, {6, {1, 123}}, false},
      {"file grew", "game/a.bin", recorded, {6, {1, 123}}, false},
      {"touched", "game/a.bin", recorded, {5, {1, 124}}, false},
      {"before 1970, recorded 0", "game/a.bin", {5, expected.sha256, 0}, {5, {-1, 999'999'999}}, false},
      {"exactly 1970, recorded 0", "game/a.bin", {5, expected.sha256, 0}, {5, {0, 0}}, true},
  };
  for (const UnchangedCase& c : cases) {
    // A fresh state for each case, so no entry carries over from the one before.
    State state;
    state.files["game/a.bin"] = c.recorded;
    EXPECT_EQ(is_unchanged(state, c.listed_path, expected, c.metadata), c.unchanged) << c.name;
  }
  // Without any entry the answer is false, even when size and time would fit.
  EXPECT_FALSE(is_unchanged(State{}, "game/a.bin", expected, same)) << "no entry";
}

// ---- scan_order --------------------------------------------------------------------------------

TEST(ScanOrder, HandsOutTheLargestFilesFirstAndEqualSizesInListOrder) {
  struct OrderCase {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::vector<std::size_t> order;
  };
  // Expected orders are indexes into the list. For example {1, 2, 3, 300, 200} gives 300 (index
  // 3), 200 (4), 3 (2), 2 (1), 1 (0). In {5, 9, 5, 9, 5} the 9s come first, at 1 and 3, then the
  // 5s at 0, 2 and 4, each group in list order. The last case needs the full 64-bit sizes: 2^40,
  // then 2^33, then 1.
  const OrderCase cases[] = {
      {"empty list", {}, {}},
      {"one file", {7}, {0}},
      {"large files listed last", {1, 2, 3, 300, 200}, {3, 4, 2, 1, 0}},
      {"equal sizes keep list order", {5, 9, 5, 9, 5}, {1, 3, 0, 2, 4}},
      {"empty files last", {0, 4, 0}, {1, 0, 2}},
      {"sizes above 32 bits", {1ULL << 33, 1ULL << 40, 1}, {1, 0, 2}},
  };
  for (const OrderCase& c : cases) {
    std::vector<ReleaseFile> files;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Only the sizes matter to scan_order, so every fingerprint is the same dummy string.
      files.push_back(ReleaseFile{"game/f" + std::to_string(i), Blob{c.sizes[i], std::string(64, 'a')}});
    }
    EXPECT_EQ(scan_order(files), c.order) << c.name;
  }
}

// ---- scan_installation -------------------------------------------------------------------------

TEST(ScanInstallation, RunsFourWorkerThreadsWithTwoMebibyteStacksWhateverTheFileCount) {
  // Counts 0, 1 and 3 hold fewer files than there are workers, yet the full set of threads must
  // still start.
  for (const std::size_t count : {0U, 1U, 3U, 40U}) {
    TempDir dir;
    std::vector<ReleaseFile> files;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string content = "file " + std::to_string(i);
      dir.write("game/f" + std::to_string(i), content);
      files.push_back(listed("game/f" + std::to_string(i), content));
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::size_t> stacks;
    // Runs at the start of each worker. It reads the stack size the thread really got; the
    // attribute is destroyed only when pthread_getattr_np succeeded. If that call fails, the stack
    // stays 0 and the check below fails.
    const auto on_start = [&] {
      pthread_attr_t attr;
      std::size_t stack = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        const Owned<pthread_attr_t, pthread_attr_destroy> attr_guard(&attr);
        pthread_attr_getstacksize(&attr, &stack);
      }
      // Workers call the hook at the same time, so the shared set and vector are guarded.
      const std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      stacks.push_back(stack);
    };
    State state;
    auto counters = std::make_shared<ScanCounters>();
    auto needed = scan_installation(dir.path(), files, state, false, counters, on_start);
    ASSERT_TRUE(needed) << count;
    // Distinct thread ids must equal kScanThreads, and the calling thread must not be one of them.
    EXPECT_EQ(threads.size(), kScanThreads) << count << " files";
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    for (const std::size_t stack : stacks) {
      EXPECT_GE(stack, kScanStackBytes) << count << " files";
    }
    EXPECT_TRUE(needed->empty());
    EXPECT_EQ(counters->files.load(), count);
    // The state starts empty, so each file is hashed and then recorded.
    EXPECT_EQ(state.files.size(), count) << "every hashed file gets a refreshed entry";
  }
}

// Of 120 files, every third (i % 3 == 0) is missing. Of the rest, every fifth (i % 5 == 0) has the
// right size but a wrong first byte. All others are correct. For example i = 0 is missing, i = 5
// is wrong, and i = 10 is wrong and 3 MB. The expected list is built in list order.
TEST(ScanInstallation, ReturnsNeededFilesInInstallListOrder) {
  TempDir dir;
  std::vector<ReleaseFile> files;
  std::vector<std::string> expected;
  for (int i = 0; i < 120; ++i) {
    // Large files early and in between so that workers finish out of order.
    const std::string content(i % 10 == 0 ? 3'000'000 : 100, static_cast<char>('a' + i % 26));
    // Paths are spread over seven folders.
    const std::string path = "game/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    files.push_back(listed(path, content));
    if (i % 3 == 0) {
      expected.push_back(path);  // missing
    } else if (i % 5 == 0) {
      std::string wrong = content;
      wrong[0] = '!';
      dir.write(path, wrong);
      expected.push_back(path);
    } else {
      dir.write(path, content);
    }
  }
  State state;
  const Scan result = scan(dir, files, state, false);
  // Needed paths come back in list order, even though workers finish out of order.
  EXPECT_EQ(result.needed, expected);
  EXPECT_EQ(result.files, files.size());
}

// The files in the order they were opened, from inotify. One worker does all the work here (the
// others wait in their start hook until every file is checked), so that order is the order the
// files were handed out.
TEST(ScanInstallation, HashesTheLargestFilesFirst) {
  TempDir dir;
  // By size, the expected hand-out order is f5 (700'000), f3 (5'000), f1 (300), f2 and f4 (20
  // each, in list order), f0 (10), then f6 (1).
  const std::vector<std::size_t> sizes{10, 300, 20, 5'000, 20, 700'000, 1};
  std::vector<ReleaseFile> files;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string content(sizes[i], static_cast<char>('a' + i));
    dir.write("game/f" + std::to_string(i), content);
    files.push_back(listed("game/f" + std::to_string(i), content));
  }
  // Non-blocking, so the later read returns the queued events without waiting. IN_OPEN on the game
  // folder logs each open with the file's name.
  const UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(watch.valid());
  ASSERT_GE(::inotify_add_watch(watch.get(), (dir / "game").c_str(), IN_OPEN), 0);

  State state;
  auto counters = std::make_shared<ScanCounters>();
  // The first worker to start goes straight on. Every other worker spins in its hook until the
  // files counter reaches the list size, so a single worker opens every file.
  std::atomic<bool> first{true};
  auto needed = scan_installation(dir.path(), files, state, true, counters, [&] {
    if (!first.exchange(false)) {
      while (counters->files.load() < files.size()) {
        std::this_thread::yield();
      }
    }
  });
  ASSERT_TRUE(needed);
  EXPECT_TRUE(needed->empty());

  std::vector<std::string> opened;
  // Aligned, because records are read through an inotify_event pointer. The seven events with
  // short names fit well inside 4096 bytes.
  alignas(inotify_event) char events[4096];
  const ssize_t length = ::read(watch.get(), events, sizeof events);
  ASSERT_GT(length, 0);
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    opened.emplace_back(event->name);
    // Each record is the fixed header followed by len bytes of padded name.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"f5", "f3", "f1", "f2", "f4", "f0", "f6"}));
}

// The content is kept only for the regular file and the link to a regular file. A dangling link, a
// folder, a link to a folder and a fifo are needed without being read. "short" is needed on size
// alone. "same-size" is hashed and found wrong. "absent" is missing.
TEST(ScanInstallation, FollowsLinksToRegularFilesAndNeedsEverythingElseWithoutOpeningIt) {
  TempDir dir;
  const std::string good = "the right content";
  const std::string wrong = "the wrong content";  // same size
  std::vector<ReleaseFile> files;
  const auto add = [&](std::string path) { files.push_back(listed(std::move(path), good)); };
  dir.write("game/regular", good);
  add("game/regular");
  dir.write("outside/target", good);
  fs::create_symlink(dir / "outside/target", dir / "game/link-to-file");
  add("game/link-to-file");
  fs::create_symlink(dir / "outside/missing", dir / "game/dangling");
  add("game/dangling");
  fs::create_directories(dir / "game/folder");
  add("game/folder");
  fs::create_symlink(dir / "game/folder", dir / "game/link-to-folder");
  add("game/link-to-folder");
  // Opening a fifo for reading blocks until a writer appears, so the scan finishing at all shows
  // that the fifo is never opened.
  ASSERT_EQ(::mkfifo((dir / "game/fifo").c_str(), 0600), 0);
  add("game/fifo");
  dir.write("game/short", "short");
  add("game/short");
  dir.write("game/same-size", wrong);
  add("game/same-size");
  add("game/absent");

  State state;
  const Scan result = scan(dir, files, state, false);
  EXPECT_EQ(result.needed,
            (std::vector<std::string>{"game/dangling", "game/folder", "game/link-to-folder", "game/fifo",
                                      "game/short", "game/same-size", "game/absent"}));
  // Hashed: the regular file, the file behind the link, and the same-size file; nothing else.
  EXPECT_EQ(result.bytes, 3 * good.size());
  EXPECT_EQ(result.files, files.size());
  ASSERT_TRUE(state.files.contains("game/link-to-file"));
  // The time recorded for the link is the target's modification time, since the link was followed.
  EXPECT_EQ(state.files.at("game/link-to-file").modified,
            modified_nanos(metadata_of(dir / "outside/target").modified).value());
  EXPECT_EQ(state.files.size(), 2U);
}

// The entry is recorded from the file's real metadata, so a normal scan keeps the file with 0
// bytes read and leaves the state equal. A full scan reads it all the same.
TEST(ScanInstallation, KeepsRecordedUnchangedFilesWithoutReadingThemUnlessFull) {
  TempDir dir;
  const std::string content = "recorded content";
  const fs::path path = dir.write("game/a", content);
  const std::vector<ReleaseFile> files{listed("game/a", content)};
  State state;
  record_installed(state, "game/a", files[0].blob, metadata_of(path));
  const State before = state;

  Scan result = scan(dir, files, state, false);
  EXPECT_TRUE(result.needed.empty());
  EXPECT_EQ(result.bytes, 0U);
  EXPECT_EQ(result.files, 1U);
  EXPECT_EQ(state, before);

  result = scan(dir, files, state, true);
  EXPECT_TRUE(result.needed.empty());
  EXPECT_EQ(result.bytes, content.size());
}

// The entry records 1'600'000'000 s + 5 ns, then the file is moved to 1'700'000'000 s + 7 ns. The
// mismatch forces a rehash. The content still matches, so nothing is needed, and the entry gets
// 1'700'000'000 × 10^9 + 7.
TEST(ScanInstallation, RehashesATouchedFileAndRefreshesItsEntry) {
  TempDir dir;
  const std::string content = "touched but unchanged";
  const fs::path path = dir.write("game/a", content);
  const std::vector<ReleaseFile> files{listed("game/a", content)};
  State state;
  set_mtime(path, 1'600'000'000, 5);
  record_installed(state, "game/a", files[0].blob, metadata_of(path));
  set_mtime(path, 1'700'000'000, 7);

  const Scan result = scan(dir, files, state, false);
  EXPECT_TRUE(result.needed.empty());
  EXPECT_EQ(result.bytes, content.size());
  EXPECT_EQ(state.files.at("game/a").modified, 1'700'000'000'000'000'007U);
}

// -86'400 s is one day before 1970. It has no nanosecond value and is recorded as 0, and 0 never
// counts as matching such a time, so both runs hash the file again.
TEST(ScanInstallation, HashesAFileDatedBefore1970AtEveryRun) {
  TempDir dir;
  const std::string content = "old file";
  const fs::path path = dir.write("game/old", content);
  set_mtime(path, -86'400, 0);
  const std::vector<ReleaseFile> files{listed("game/old", content)};
  State state;
  for (int run = 0; run < 2; ++run) {
    const Scan result = scan(dir, files, state, false);
    EXPECT_TRUE(result.needed.empty()) << run;
    EXPECT_EQ(result.bytes, content.size()) << run;
    ASSERT_TRUE(state.files.contains("game/old"));
    EXPECT_EQ(state.files.at("game/old").modified, 0U);
  }
}

// An entry under "game/data" does not match the listed "game/Data", so the file is hashed and a
// new entry is made under the listed spelling.
TEST(ScanInstallation, AnEntryRecordedInAnotherCaseDoesNotCount) {
  TempDir dir;
  const std::string content = "case";
  const fs::path path = dir.write("game/Data", content);
  const std::vector<ReleaseFile> files{listed("game/Data", content)};
  State state;
  record_installed(state, "game/data", files[0].blob, metadata_of(path));
  const Scan result = scan(dir, files, state, false);
  EXPECT_EQ(result.bytes, content.size());
  EXPECT_TRUE(state.files.contains("game/Data"));
}

TEST(ScanInstallation, AWorkerThatFailsFailsTheWholeScanAfterTheOthersEnd) {
  TempDir dir;
  std::vector<ReleaseFile> files;
  // Twenty files, more than the workers, so the other workers still have files to take after one
  // of them fails.
  for (int i = 0; i < 20; ++i) {
    dir.write("game/f" + std::to_string(i), "x");
    files.push_back(listed("game/f" + std::to_string(i), "x"));
  }
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  State state;
  auto counters = std::make_shared<ScanCounters>();
  // The first worker to enter the hook throws. The failure must come back as the scan's error,
  // with the exception text after a fixed prefix.
  auto needed = scan_installation(dir.path(), files, state, false, counters, [&] {
    if (started.fetch_add(1) == 0) {
      throw std::runtime_error("plus de mémoire");
    }
    running.fetch_add(1);
  });
  ASSERT_FALSE(needed);
  EXPECT_EQ(needed.error().message(), "fil d'analyse arrêté : plus de mémoire");
  // All four hooks ran, so the failure is returned only after the other workers have started and
  // ended.
  EXPECT_EQ(started.load(), 4);
  EXPECT_TRUE(state.files.empty()) << "refreshed entries are not applied to a failed scan";
}

}  // namespace
}  // namespace velmora::testing
