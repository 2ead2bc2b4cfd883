// The client's network thread when curl's poll fails. The failure is real: a child of the test (a
// death test, started afresh) lowers its descriptor limit below the number of descriptors the poll
// watches, and the kernel refuses the poll (EINVAL). Lifting the limit again shows the client
// still works.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "eventually.h"
#include "fixture_server.h"
#include "local_net.h"
#include "net/http.h"
#include "test_client.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The death test's end: the problem found, if any, goes to standard error, where the test shows
// it. Nothing is destroyed on the way out: a request may still be waiting.
[[noreturn]] void end_child(const std::string& problem) {
  std::fputs(problem.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(problem.empty() ? 0 : 1);
}

bool set_descriptor_limit(rlim_t soft) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  static const rlim_t original = limit.rlim_cur;
  limit.rlim_cur = soft == RLIM_INFINITY ? original : soft;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::chrono::nanoseconds process_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

net::Request get(std::string url) {
  net::Request request;
  request.url = std::move(url);
  return request;
}

// A request answered normally once the limit is lifted: the client survived.
std::string still_works(const net::HttpClient& client, const FixtureServer& site) {
  if (!set_descriptor_limit(RLIM_INFINITY)) {
    return "the limit could not be lifted";
  }
  const auto response = net::send_request(client, get(site.url("/rien")));
  if (!response) {
    return "a request after the failure: " + response.error().message();
  }
  return response->status() == 404 ? ""
                                   : "a request after the failure got " + std::to_string(response->status());
}

[[noreturn]] void a_failed_poll_ends_the_waiting_request() {
  const net::HttpClient client = make_test_client();
  auto site = FixtureServer::start();
  if (!site) {
    end_child("fixture site: " + site.error());
  }
  const SilentListener silent;  // accepts in the kernel, never answers
  std::promise<common::CommandResult<net::Response>> sent;
  std::future<common::CommandResult<net::Response>> answer = sent.get_future();
  // The waiter ends only once descriptors can be had again: the sanitizers' checks at a thread's
  // end need one.
  std::promise<void> lifted;
  const std::jthread waiter([&, later = lifted.get_future()] {
    sent.set_value(net::send_request(client, get(silent.url()), 120s));
    later.wait();
  });
  if (!eventually([&] { return silent.contacted(); }, 30s)) {
    end_child("the request never reached the silent server");
  }
  // The poll now watches the request's socket and curl's wake-up descriptor: two, one too many.
  if (!set_descriptor_limit(1)) {
    end_child("setrlimit failed");
  }
  // Its own limit is two minutes away: only the failed poll can end it this soon.
  if (answer.wait_for(30s) != std::future_status::ready) {
    end_child("the request still waits 30 s after the poll began to fail\n");
  }
  const auto result = answer.get();
  if (result) {
    end_child("the silent server answered?\n");
  }
  if (result.error() != common::CommandError::unreachable()) {
    end_child("the request failed with " + result.error().message() + "\n");
  }
  const std::string problem = still_works(client, *site);
  lifted.set_value();
  end_child(problem);
}

[[noreturn]] void a_poll_that_keeps_failing_leaves_the_thread_idle() {
  const net::HttpClient client = make_test_client();
  auto site = FixtureServer::start();
  if (!site) {
    end_child("fixture site: " + site.error());
  }
  // No descriptor at all: even curl's wake-up descriptor alone is refused, every time.
  if (!set_descriptor_limit(0)) {
    end_child("setrlimit failed");
  }
  const auto before = process_cpu_time();
  std::this_thread::sleep_for(3s);
  const auto spent = process_cpu_time() - before;
  if (spent > 1s) {
    end_child("the network thread used " + std::to_string(spent.count() / 1'000'000) + " ms of CPU in 3 s\n");
  }
  end_child(still_works(client, *site));
}

class FailingPollTest : public ::testing::Test {
 protected:
  // The child starts afresh, with none of this process's threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FailingPollTest, EndsTheWaitingRequestAsUnreachable) {
  EXPECT_EXIT(a_failed_poll_ends_the_waiting_request(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FailingPollTest, DoesNotSpinTheNetworkThread) {
  EXPECT_EXIT(a_poll_that_keeps_failing_leaves_the_thread_idle(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::testing
