#include "velmora/base/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"

namespace velmora::testing {
namespace {

using namespace runtime;

using namespace std::chrono_literals;

// How long a test waits for something that must happen, however loaded the machine.
constexpr auto kPatience = 30s;

TEST(ThreadPool, RunsEveryJobAndGrowsWhenJobsBlock) {
  ThreadPool pool("test", 8, 100ms);
  // Each job blocks until all eight are inside at once, which a pool that ran blocking jobs one
  // after another (or kept fewer threads than jobs) never reaches.
  std::mutex mutex;
  std::condition_variable arrived;
  int inside = 0;
  const auto deadline = Deadline::after(kPatience);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(pool.submit([&, i] {
      std::unique_lock lock(mutex);
      ++inside;
      arrived.notify_all();
      const bool together = arrived.wait_until(lock, deadline.at(), [&] { return inside == 8; });
      return together ? i * i : -1;
    }));
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i)
        << "job " << i << " never saw all eight inside";
  }
}

TEST(ThreadPool, ExceptionsReachTheFuture) {
  ThreadPool pool("test", 2);
  auto f = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(f.get(), std::runtime_error);
}

std::string own_thread_name() {
  std::array<char, 16> name{};
  return pthread_getname_np(pthread_self(), name.data(), name.size()) == 0 ? name.data() : "?";
}

TEST(ThreadPool, ThreadsCarryThePoolsNameCutToWhatLinuxKeeps) {
  ThreadPool named("blocking", 2);
  EXPECT_EQ(named.submit(own_thread_name).get(), "blocking");
  ThreadPool long_named("a-name-of-twenty-bytes", 2);
  EXPECT_EQ(long_named.submit(own_thread_name).get(), "a-name-of-twent");
}

TEST(ThreadPool, IdleThreadsLeaveAndNewOnesComeBack) {
  ThreadPool pool("test", 2, 10ms);
  EXPECT_EQ(pool.submit([] { return 1; }).get(), 1);
  sleep_for(100ms);  // the thread has left by now
  EXPECT_EQ(pool.submit([] { return 2; }).get(), 2);
}

TEST(FairMutex, WaitersAreServedInArrivalOrder) {
  FairMutex<std::vector<int>> mutex;
  auto first = mutex.lock();
  EXPECT_EQ(mutex.waiting(), 0U);
  std::vector<std::thread> waiters;
  bool queued_in_turn = true;
  for (std::size_t i = 0; i < 5 && queued_in_turn; ++i) {
    waiters.emplace_back([&mutex, i] {
      auto guard = mutex.lock();
      guard->push_back(static_cast<int>(i));
    });
    // Waiter i is in the queue before waiter i + 1 exists.
    queued_in_turn = eventually([&] { return mutex.waiting() == i + 1; }, kPatience);
  }
  { auto moved = std::move(first); }
  for (auto& t : waiters) {
    t.join();
  }
  ASSERT_TRUE(queued_in_turn) << "waiter " << waiters.size() - 1 << " never queued";
  EXPECT_EQ(mutex.waiting(), 0U);
  auto guard = mutex.lock();
  EXPECT_EQ(*guard, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FairMutex, AWaiterThatGivesUpLeavesTheQueue) {
  FairMutex<int> mutex(0);
  std::optional<FairMutex<int>::Guard> held(mutex.lock());
  EXPECT_FALSE(mutex.lock_until(Deadline::after(30ms)).has_value());
  held.reset();
  // The abandoned ticket must not block the next holder.
  auto next = mutex.lock_until(Deadline::after(5s));
  ASSERT_TRUE(next.has_value());
  **next = 7;
}

TEST(Deadline, RemainingNeverGoesNegative) {
  const auto past = Deadline::after(-1s);
  EXPECT_TRUE(past.expired());
  EXPECT_EQ(past.remaining(), Clock::duration::zero());
  EXPECT_FALSE(Deadline::never().expired());
}

TEST(Locked, WithSeesAndChangesTheValue) {
  Locked<std::string> value("a");
  value.with([](std::string& s) { s += "b"; });
  EXPECT_EQ(value.copy(), "ab");
  value.set("c");
  EXPECT_EQ(value.copy(), "c");
}

}  // namespace
}  // namespace velmora::testing
