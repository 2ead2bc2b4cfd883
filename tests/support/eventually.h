// Waiting in a test for what another thread or process brings about: `holds` is asked again every
// `interval` until it answers true or `timeout` has passed. The answer reads as a gtest assertion:
//
//   ASSERT_TRUE(eventually([&] { return fs::exists(record); }, 30s)) << "the client wrote no record";
//
// `holds` is always asked once more after the last pause, so a limit reached while the test
// thread slept still sees what happened meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora::testing {

inline constexpr std::chrono::milliseconds kPollInterval{10};

template <typename Predicate>
::testing::AssertionResult eventually(Predicate&& holds, std::chrono::milliseconds timeout,
                                      std::chrono::milliseconds interval = kPollInterval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "still not so after " << timeout.count() << " ms";
    }
    std::this_thread::sleep_for(interval);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velmora::testing
