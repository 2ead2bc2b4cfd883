// The install folder's lock: exclusive between open files, released when its holder goes, never
// kept alive by a child process the holder started, always taken on the file that stands at its
// path, and taken whatever entry a player or a program left at that path.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "case_name.h"
#include "eventually.h"
#include "lock_probe.h"
#include "planted_file.h"
#include "temp_dir.h"

extern char** environ;

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lock of `path`, held; the test fails when it cannot be taken.
std::optional<platform::FileLock> held(const fs::path& path) {
  auto lock = platform::FileLock::acquire(path);
  EXPECT_TRUE(lock) << lock.error().message();
  return lock ? std::optional<platform::FileLock>(std::move(*lock)) : std::nullopt;
}

TEST(FileLock, HeldUntilItGoes) {
  TempDir dir;
  const fs::path path = dir / "verrou";
  {
    auto lock = platform::FileLock::acquire(path);
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_TRUE(lock_held(path));
  }
  EXPECT_FALSE(lock_held(path));
  EXPECT_TRUE(fs::is_regular_file(path)) << "the lock file stays for the next holder";
}

TEST(FileLock, SecondHolderWaitsForTheFirst) {
  TempDir dir;
  const fs::path path = dir / "verrou";
  std::optional<platform::FileLock> first = held(path);
  ASSERT_TRUE(first);
  std::atomic<bool> taken{false};
  std::jthread second([&] {
    auto lock = platform::FileLock::acquire(path);
    EXPECT_TRUE(lock) << lock.error().message();
    taken = true;
  });
  EXPECT_FALSE(taken.load()) << "taken while the first holder still held it";
  first.reset();
  EXPECT_TRUE(eventually([&] { return taken.load(); }, 30s)) << "the second holder never got the lock";
}

TEST(FileLock, ChildProcessDoesNotKeepIt) {
  TempDir dir;
  const fs::path path = dir / "verrou";
  std::optional<platform::FileLock> lock = held(path);
  ASSERT_TRUE(lock);
  // Started while the lock is held, by a plain posix_spawn that closes nothing for the child, as
  // a library might start a program (a browser for a link, a file manager for a folder).
  char program[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {program, seconds, nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
  lock.reset();
  EXPECT_FALSE(lock_held(path)) << "the child inherited the lock";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(FileLock, MissingFolderIsTheSystemsError) {
  TempDir dir;
  const auto lock = platform::FileLock::acquire(dir / "absent" / "verrou");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), std::error_code(ENOENT, std::system_category()));
}

TEST(FileLock, TryingNeverWaitsForAHolder) {
  TempDir dir;
  const fs::path path = dir / "verrou";
  {
    std::optional<platform::FileLock> first = held(path);
    ASSERT_TRUE(first);
    const auto second = platform::FileLock::try_acquire(path);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_FALSE(*second) << "taken while another open file held it";
  }
  const auto free = platform::FileLock::try_acquire(path);
  ASSERT_TRUE(free) << free.error().message();
  ASSERT_TRUE(*free);
  EXPECT_TRUE(lock_held(path));
  EXPECT_TRUE((*free)->is_at(path));
}

TEST(FileLock, IsAtItsPathUntilTheFolderIsRenamedOrTheFileReplaced) {
  TempDir dir;
  fs::create_directories(dir / "a");
  const fs::path path = dir / "a" / "verrou";
  std::optional<platform::FileLock> lock = held(path);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(lock->is_at(path));

  fs::rename(dir / "a", dir / "b");
  EXPECT_FALSE(lock->is_at(path)) << "nothing at the path any more";
  EXPECT_TRUE(lock->is_at(dir / "b" / "verrou"));
  fs::create_directories(dir / "a");
  std::ofstream(path) << "";
  EXPECT_FALSE(lock->is_at(path)) << "another file at the path";

  fs::remove(dir / "b" / "verrou");
  EXPECT_FALSE(lock->is_at(dir / "b" / "verrou"));
}

// What moves a waiting holder's file away while it waits: its folder renamed (the folder is made
// again at the path), or the file itself replaced.
enum class MovedAway { FolderRenamed, FileReplaced };

struct MovedCase {
  const char* name;
  MovedAway how;
};

void PrintTo(const MovedCase& c, std::ostream* out) {
  *out << c.name;
}

class FileLockMovedTest : public ::testing::TestWithParam<MovedCase> {};

// A holder that waited ends up on the file at the path, and so waits for whoever holds that one.
TEST_P(FileLockMovedTest, AWaitingHolderTakesTheFileNowAtThePath) {
  TempDir dir;
  fs::create_directories(dir / "a");
  const fs::path path = dir / "a" / "verrou";
  std::optional<platform::FileLock> first = held(path);
  ASSERT_TRUE(first);
  std::atomic<bool> taken{false};
  std::optional<platform::FileLock> second;
  std::jthread waiter([&] {
    auto lock = platform::FileLock::acquire(path);
    EXPECT_TRUE(lock) << lock.error().message();
    if (lock) {
      second.emplace(std::move(*lock));
    }
    taken = true;
  });
  ASSERT_TRUE(eventually([&] { return waits_for_lock(::getpid(), path); }, 30s)) << "the waiter never waited";

  if (GetParam().how == MovedAway::FolderRenamed) {
    fs::rename(dir / "a", dir / "ailleurs");
    fs::create_directories(dir / "a");
  } else {
    fs::rename(path, dir / "a" / "ancien");
  }
  std::optional<platform::FileLock> third = held(path);
  ASSERT_TRUE(third);
  first.reset();
  // Let go of the file that went away, the waiter comes back to the path and waits there.
  ASSERT_TRUE(eventually([&] { return waits_for_lock(::getpid(), path); }, 30s))
      << "the waiter does not wait for the file at the path";
  EXPECT_FALSE(taken.load()) << "the waiter holds the file that went away";

  third.reset();
  ASSERT_TRUE(eventually([&] { return taken.load(); }, 30s)) << "the waiter never got the lock";
  waiter.join();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->is_at(path));
  EXPECT_TRUE(lock_held(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLockMovedTest,
                         ::testing::Values(MovedCase{"folder_renamed", MovedAway::FolderRenamed},
                                           MovedCase{"file_replaced", MovedAway::FileReplaced}),
                         case_name);

// Something other than a regular file at the lock's path, as a player's tool or a broken disk
// leaves it; `outside` is a file elsewhere that a link may point to.
struct OddEntry {
  const char* name;
  std::function<void(const fs::path& path, const fs::path& outside)> plant;
};

void PrintTo(const OddEntry& c, std::ostream* out) {
  *out << c.name;
}

const OddEntry kOddEntries[] = {
    {"folder",
     [](const fs::path& path, const fs::path& outside) {
       fs::create_directories(path / "sous-dossier");
       std::ofstream(path / "sous-dossier" / "fichier") << "x";
       fs::create_symlink(outside, path / "lien");
       fs::create_directory_symlink(outside.parent_path(), path / "lien-dossier");
     }},
    {"dangling_link", [](const fs::path& path, const fs::path&) { fs::create_symlink("nulle-part", path); }},
    {"link_to_a_file",
     [](const fs::path& path, const fs::path& outside) { fs::create_symlink(outside, path); }},
    {"link_to_a_folder",
     [](const fs::path& path, const fs::path& outside) {
       fs::create_directory_symlink(outside.parent_path(), path);
     }},
    {"socket", [](const fs::path& path, const fs::path&) { bind_socket(path); }},
    {"fifo", [](const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
};

class FileLockOddEntryTest : public ::testing::TestWithParam<OddEntry> {};

TEST_P(FileLockOddEntryTest, IsReplacedByALockFileAndNothingOutsideIsTouched) {
  TempDir dir;
  TempDir elsewhere;
  const fs::path outside = elsewhere.write("garde.txt", "à garder");
  fs::create_directories(dir / "dossier");
  const fs::path path = dir / "dossier" / "verrou";
  GetParam().plant(path, outside);

  for (const bool wait : {true, false}) {
    std::optional<platform::FileLock> lock;
    if (wait) {
      lock = held(path);
    } else {
      auto tried = platform::FileLock::try_acquire(path);
      ASSERT_TRUE(tried) << tried.error().message();
      lock = std::move(*tried);
    }
    ASSERT_TRUE(lock);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_TRUE(lock->is_at(path));
    EXPECT_TRUE(lock_held(path));
    lock.reset();
    GetParam().plant(path.parent_path() / "autre", outside);  // what the next round replaces
    fs::remove(path);
    fs::rename(path.parent_path() / "autre", path);
  }
  EXPECT_EQ(read_file(outside), "à garder");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, FileLockOddEntryTest, ::testing::ValuesIn(kOddEntries), case_name);

// Launchers that start together on an odd entry: however their steps interleave, one lock file
// results and only one holds it at a time.
TEST_P(FileLockOddEntryTest, HoldersArrivingTogetherShareOneLockFile) {
  constexpr int kRounds = 30;
  constexpr int kHolders = 6;
  TempDir dir;
  TempDir elsewhere;
  const fs::path outside = elsewhere.write("garde.txt", "à garder");
  for (int round = 0; round < kRounds; ++round) {
    const fs::path folder = dir / std::to_string(round);
    fs::create_directories(folder);
    const fs::path path = folder / "verrou";
    GetParam().plant(path, outside);

    std::atomic<int> holding{0};
    std::atomic<bool> together{false};
    std::atomic<int> done{0};
    std::barrier start(kHolders);
    {
      std::vector<std::jthread> holders;
      for (int i = 0; i < kHolders; ++i) {
        holders.emplace_back([&] {
          start.arrive_and_wait();
          auto lock = platform::FileLock::acquire(path);
          EXPECT_TRUE(lock) << lock.error().message();
          if (!lock) {
            return;
          }
          if (holding.fetch_add(1) != 0) {
            together = true;
          }
          EXPECT_TRUE(lock->is_at(path));
          std::this_thread::sleep_for(2ms);
          holding.fetch_sub(1);
          ++done;
        });
      }
    }
    ASSERT_EQ(done.load(), kHolders) << "round " << round;
    ASSERT_FALSE(together.load()) << "two holders at once in round " << round;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  }
  EXPECT_EQ(read_file(outside), "à garder");
}

}  // namespace
}  // namespace velmora::testing
