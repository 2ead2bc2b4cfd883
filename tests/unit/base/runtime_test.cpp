#include "velmora/base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace velmora::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, RunsEveryJobAndGrowsWhenJobsBlock) {
  ThreadPool pool("test", 8, 100ms);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::future<int>> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(pool.submit([&, i] {
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      sleep_for(50ms);
      --inside;
      return i * i;
    }));
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
  }
  EXPECT_GT(most.load(), 1) << "blocking jobs must not be run one after another";
}

TEST(ThreadPool, ExceptionsReachTheFuture) {
  ThreadPool pool("test", 2);
  auto f = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(f.get(), std::runtime_error);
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
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&mutex, i] {
      auto guard = mutex.lock();
      guard->push_back(i);
    });
    sleep_for(20ms);  // let waiter i queue before waiter i + 1
  }
  { auto moved = std::move(first); }
  for (auto& t : waiters) {
    t.join();
  }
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
}  // namespace velmora::runtime
