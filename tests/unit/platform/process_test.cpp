// Starting a child whose preparation fails: the start fails with the system's error and nothing
// runs, rather than a child that runs in the wrong folder or with the launcher's descriptors.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A shell that leaves `marker` behind when it runs.
platform::SpawnOptions marking(const fs::path& marker) {
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", ": > '" + marker.native() + "'"};
  options.input = platform::Stream::Null;
  options.output = platform::Stream::Null;
  return options;
}

TEST(Spawn, AWorkingFolderThatDoesNotExistFailsTheStart) {
  TempDir dir;
  platform::SpawnOptions options = marking(dir / "lance");
  options.working_folder = dir / "absent";
  auto child = platform::spawn(options);
  ASSERT_FALSE(child) << "started in a folder that does not exist";
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory) << child.error().message();
  EXPECT_FALSE(fs::exists(dir / "lance"));
}

// The death test's end: the problem found, if any, goes to standard error, where the test shows it.
[[noreturn]] void end_child(const std::string& problem) {
  std::fputs(problem.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(problem.empty() ? 0 : 1);
}

[[noreturn]] void start_under_a_descriptor_limit_of_three(const fs::path& marker) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    end_child("getrlimit failed");
  }
  // Descriptors from 3 up cannot be named for closing: posix_spawn_file_actions_addclosefrom_np
  // refuses (EBADF), while the descriptors the test already holds there stay open.
  limit.rlim_cur = 3;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    end_child("setrlimit failed");
  }
  auto child = platform::spawn(marking(marker));
  if (child) {
    end_child("started although its descriptors could not be closed\n");
  }
  // By number: the sanitizers' check of a call on the error's category would need a descriptor.
  end_child(child.error().value() == EBADF
                ? ""
                : "failed with errno " + std::to_string(child.error().value()) + "\n");
}

TEST(Spawn, DescriptorsThatCannotBeClosedFailTheStart) {
  // The child starts afresh, with none of this process's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  EXPECT_EXIT(start_under_a_descriptor_limit_of_three(dir / "lance"), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir / "lance"));
}

}  // namespace
}  // namespace velmora::testing
