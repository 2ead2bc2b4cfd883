// The install folder's lock: exclusive between open files, released when its holder goes, and
// never kept alive by a child process the holder started.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

#include "eventually.h"
#include "lock_probe.h"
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

}  // namespace
}  // namespace velmora::testing
