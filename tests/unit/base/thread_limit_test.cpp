// The thread runtime when the system refuses new threads. The refusal is real: a child of the test
// (a death test, started afresh) becomes a user of its own and lowers RLIMIT_NPROC to the threads
// that user already has, so the kernel refuses every further thread (root is exempt from the limit).
// Each test has a user id that no other process uses: nobody else's threads come and go in its
// count, not even those of tests running beside it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "eventually.h"
#include "user_threads.h"
#include "velmora/base/runtime.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using namespace runtime;

constexpr std::string_view kRefused = "tâche impossible à démarrer : ";

// Becomes `user` with no thread to be had beyond those it already has. "" when done.
std::string become_user_at_the_thread_limit(uid_t user) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
    return "cannot become uid " + std::to_string(user);
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0) {
    return "getrlimit failed";
  }
  limit.rlim_cur = threads_of_user(user);
  if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
    return "setrlimit failed";
  }
  return {};
}

// The death test's end: the problems found go to standard error, where the test shows them.
[[noreturn]] void end_child(const std::string& problems) {
  std::fputs(problems.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(problems.empty() ? 0 : 1);
}

template <typename R>
std::string refusal_of(std::future<R>& future) {
  if (future.wait_for(0s) != std::future_status::ready) {
    return "the refused job's future is not ready\n";
  }
  const auto taken = take_result(future);
  if (taken) {
    return "a job ran although no thread could take it\n";
  }
  return taken.error().starts_with(kRefused) ? "" : "unexpected refusal: " + taken.error() + "\n";
}

std::string busy_pool_refuses_then_its_idle_thread_takes_jobs(uid_t user) {
  ThreadPool pool("limite", 4, 10min);
  // One thread, started while threads still can be; idle from here on.
  pool.submit([] {}).get();
  if (auto dropped = become_user_at_the_thread_limit(user); !dropped.empty()) {
    return dropped;
  }
  std::string problems;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // The idle thread takes it: nothing new has to start.
  std::future<int> busy = pool.submit([gate] {
    gate.wait();
    return 1;
  });
  // A second job needs a thread of its own, which cannot start: it is refused, and never runs.
  std::atomic<bool> refused_ran = false;
  std::future<int> refused = pool.submit([&refused_ran] {
    refused_ran = true;
    return 2;
  });
  problems += refusal_of(refused);
  release.set_value();
  if (busy.wait_for(30s) != std::future_status::ready || busy.get() != 1) {
    return problems + "the busy job never ended\n";
  }
  // Free again, the thread takes the next job (once it is back waiting for one).
  Result<int, std::string> next = fail(std::string("not tried"));
  const auto taken = eventually(
      [&] {
        auto future = pool.submit([] { return 3; });
        next = take_result(future);
        return next.has_value();
      },
      30s);
  if (!taken) {
    problems += "the idle thread took no job: " + next.error() + "\n";
  } else if (*next != 3) {
    problems += "the next job gave " + std::to_string(*next) + "\n";
  }
  // Jobs run in order: a refused job left in the queue would have run before that one.
  if (refused_ran) {
    problems += "the refused job ran later\n";
  }
  return problems;
}

std::string tasks_and_blocking_jobs_report_the_refusal(uid_t user) {
  if (auto dropped = become_user_at_the_thread_limit(user); !dropped.empty()) {
    return dropped;
  }
  std::string problems;
  std::atomic<int> ran = 0;
  const auto task = spawn([&ran] { ++ran; });
  if (task) {
    problems += "a task was started without a thread\n";
  } else if (!task.error().starts_with(kRefused)) {
    problems += "unexpected refusal of a task: " + task.error() + "\n";
  }
  const auto waited = run_blocking([&ran] { return ++ran; });
  if (waited) {
    problems += "a blocking job ran without a thread\n";
  } else if (!waited.error().starts_with(kRefused)) {
    problems += "unexpected refusal of a blocking job: " + waited.error() + "\n";
  }
  auto future = spawn_blocking([&ran] { return ++ran; });
  problems += refusal_of(future);
  sleep_for(100ms);
  if (ran != 0) {
    problems += "a refused job ran later\n";
  }
  return problems;
}

class ThreadLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root, to run as another user under a thread limit (root is exempt from it)";
    }
    // The child starts afresh, with none of this process's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(ThreadLimitTest, ABusyPoolRefusesTheJobItCannotRunAndItsIdleThreadTakesTheNext) {
  EXPECT_EXIT(end_child(busy_pool_refuses_then_its_idle_thread_takes_jobs(64901)),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadLimitTest, TasksAndBlockingJobsThatCannotStartSaySoAndNeverRun) {
  EXPECT_EXIT(end_child(tasks_and_blocking_jobs_report_the_refusal(64902)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::testing
