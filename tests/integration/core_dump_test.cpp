// The launcher's memory holds the typed password and the session token where the launcher cannot
// wipe them: a crash writes no core file, and other processes of the player cannot read that memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "eventually.h"
#include "support/headless_process.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

bool holds_core_file(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().native().starts_with("core")) {
      return true;
    }
  }
  return false;
}

// The sanitizers' own settings would hide what the launcher does: ASan turns core files off and
// catches SIGSEGV itself.
std::string sanitizer_options_that_allow_core_files() {
  std::string options = "disable_coredump=0:handle_segv=0";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0') {
    options = std::string(given) + ":" + options;
  }
  return options;
}

class CoreDumpTest : public ::testing::Test {
 protected:
  // velmora-headless started through `prefix` (a command line that ends by running "$0" in the
  // folder "$1"), answering its first call.
  HeadlessProcess start_through(std::vector<std::string> prefix, const fs::path& folder) {
    HeadlessOptions options;
    options.program = prefix.front();
    options.arguments.assign(prefix.begin() + 1, prefix.end());
    options.arguments.push_back((fs::path(VELMORA_BIN_DIR) / "velmora-headless").native());
    options.arguments.push_back(folder.native());
    options.log_file = dir_ / "stderr.log";
    options.environment = {
        {"XDG_DATA_HOME", (folder / "data").native()},
        {"VELMORA_INSTALL", (folder / "jeu").native()},
        {"VELMORA_SITE", "https://site.example"},
        {"NO_COLOR", "1"},
        {"ASAN_OPTIONS", sanitizer_options_that_allow_core_files()},
    };
    auto process = HeadlessProcess::start(std::move(options));
    if (!process) {
      ADD_FAILURE() << process.error();
      std::abort();
    }
    process->call(1, "overview");
    EXPECT_TRUE(process->reply(1)) << process->log();
    return std::move(*process);
  }

  // A folder that any user may write, inside the test's own.
  fs::path folder(std::string_view name) const {
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path path = dir_ / name;
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
    return path;
  }

  TempDir dir_;
};

TEST_F(CoreDumpTest, ACrashedLauncherLeavesNoCoreFile) {
  // A plain shell crashed the same way shows that this machine writes core files where they can be
  // seen.
  const fs::path control = folder("control");
  const std::string crash = "cd '" + control.native() + "' && ulimit -c unlimited && sh -c 'kill -SEGV $$'";
  ASSERT_NE(std::system(crash.c_str()), -1);
  if (!holds_core_file(control)) {
    GTEST_SKIP()
        << "no core file from a crashed shell here (/proc/sys/kernel/core_pattern does not write one "
           "into the process's folder)";
  }

  const fs::path crashed = folder("launcher");
  auto launcher = start_through({"/bin/sh", "-c", R"(cd "$1" && ulimit -c unlimited && exec "$0")"}, crashed);
  ASSERT_EQ(::kill(launcher.pid(), SIGSEGV), 0);
  EXPECT_EQ(launcher.wait(), 128 + SIGSEGV) << launcher.log();
  EXPECT_FALSE(holds_core_file(crashed));
}

TEST_F(CoreDumpTest, OtherProcessesOfThePlayerCannotReadItsMemory) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the launcher as another user";
  }
  // /proc/<pid>/mem belongs to the process's user while others of that user may read it, and to
  // root once the process is not dumpable.
  const auto owner = [](pid_t pid) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid) + "/mem").c_str(), &info) == 0 ? info.st_uid : kNobody + 1;
  };
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv",       "--reuid=65534", "--regid=65534",
                                              "--clear-groups",         "/bin/sh",       "-c",
                                              R"(cd "$1" && exec "$0")"};
  auto launcher = start_through(as_nobody, folder("nobody"));
  EXPECT_EQ(owner(launcher.pid()), 0u) << launcher.log();
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0) << launcher.log();
}

}  // namespace
}  // namespace velmora::testing
