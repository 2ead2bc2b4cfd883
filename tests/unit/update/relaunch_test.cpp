// The old launcher's side of the hand-over, with small scripts standing in for the new launcher.
#include "update/relaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "log_capture.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace update;

namespace fs = std::filesystem;

// Each test starts with a current launcher that exits 0 with mode 0755, and, if the test calls
// publish, a downloaded one named velmora.nouveau beside it.
class RelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(dir_.write("velmora", "#!/bin/sh\nexit 0\n").c_str(), 0755); }
  // The downloaded launcher, without execute permission as a download has.
  void publish(const std::string& script) { dir_.write("velmora.nouveau", script); }

  TempDir dir_;
  const fs::path exe_ = dir_ / "velmora";
  const RelaunchOptions options_{std::chrono::milliseconds(3000), std::chrono::milliseconds(20)};
  LogCapture log_;
};

TEST_F(RelaunchTest, ANewLauncherThatSignalsTakesOver) {
  // The script writes the velmora.demarre marker only when it gets exactly the one argument
  // --apres-maj, then sleeps 2 s so that it is still running when the hand-over is checked.
  publish("#!/bin/sh\n[ \"$1\" = --apres-maj ] && [ $# -eq 1 ] && : > \"$0.demarre\"\nsleep 2\n");
  ASSERT_TRUE(relaunch_launcher(exe_, options_));
  EXPECT_NE(read_file(exe_).find("apres-maj"), std::string::npos);
  // The old launcher is kept as velmora.ancien rather than deleted.
  EXPECT_EQ(read_file(dir_ / "velmora.ancien"), "#!/bin/sh\nexit 0\n")
      << "kept for the new launcher to remove";
  EXPECT_FALSE(fs::exists(dir_ / "velmora.nouveau"));
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755)) << "the running launcher's mode";
}

// The marker exists before the new launcher starts, and that launcher exits 3 without writing it;
// the hand-over must still fail, report the exit code and put the old launcher back.
TEST_F(RelaunchTest, AStaleSignalCannotEndTheWaitEarly) {
  dir_.write("velmora.demarre", "");
  publish("#!/bin/sh\nexit 3\n");
  const auto handed = relaunch_launcher(exe_, options_);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error(), "le nouveau lanceur s'est arrêté (exit code: 3)");
  EXPECT_EQ(read_file(exe_), "#!/bin/sh\nexit 0\n") << "the old launcher is back";
  EXPECT_FALSE(fs::exists(dir_ / "velmora.ancien"));
}

// The shell kills itself with SIGKILL, so the error reports signal 9 rather than an exit code.
TEST_F(RelaunchTest, ALauncherEndedByASignalIsReportedWithIt) {
  publish("#!/bin/sh\nkill -KILL $$\n");
  const auto handed = relaunch_launcher(exe_, options_);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error(), "le nouveau lanceur s'est arrêté (signal: 9)");
  EXPECT_EQ(read_file(exe_), "#!/bin/sh\nexit 0\n");
}

// With no velmora.nouveau there is nothing to hand over: the call fails and nothing is renamed.
TEST_F(RelaunchTest, WithoutADownloadedLauncherNothingChanges) {
  const auto handed = relaunch_launcher(exe_, options_);
  ASSERT_FALSE(handed);
  EXPECT_EQ(read_file(exe_), "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(fs::exists(dir_ / "velmora.ancien"));
}

}  // namespace
}  // namespace velmora::testing
