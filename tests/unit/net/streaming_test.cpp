// Bodies pulled piece by piece: many threads sharing one client, back-pressure, dropped responses.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net_test_data.h"
#include "nginx_server.h"
#include "temp_dir.h"
#include "test_client.h"

namespace velmora::testing {
namespace {

using namespace net;

using namespace std::chrono_literals;

// File i is fetched by its own thread in the first test; the first 16 files are also the
// concurrent downloads of the stopped-reader test, and files 0 to 2 are used by the three
// dropped-response rounds.
constexpr int kFiles = 48;
// 3 MiB plus 17 bytes is odd, so no power-of-two buffer size divides it and the last piece is
// always short.
constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 17;
// 32 MiB is 64 times the 512 KiB that no single piece may exceed in SlowReaderHoldsABoundedAmount.
constexpr std::size_t kLargeSize = 32 * 1024 * 1024;

std::string object_name(int i) {
  return "/objets/" + std::to_string(i) + ".bin";
}

class StreamingTest : public ::testing::TestWithParam<bool> {
 protected:
  // One server serves both parameter values of every test; file i holds test_bytes seeded 100 + i,
  // which each test generates again to compare against. FAIL only leaves this function, so SetUp
  // checks running() for every test.
  static void SetUpTestSuite() {
    auto started = server_.start([](const TempDir& root) {
      for (int i = 0; i < kFiles; ++i) {
        root.write(object_name(i).substr(1), test_bytes(kFileSize, static_cast<std::uint32_t>(100 + i)));
      }
      root.write("large.bin", test_bytes(kLargeSize, 7));
      root.write("small.txt", "petit");
    });
    if (!started) {
      FAIL() << started.error();
    }
  }
  static void TearDownTestSuite() { server_.stop(); }
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    // With TLS requested but no test roots in the build, only the Http2 instance of each test is
    // skipped.
    if (GetParam() && !server_.nginx().has_tls()) {
      GTEST_SKIP() << "built without the test PKI (VELMORA_TEST_ROOTS)";
    }
  }

  // HTTP/2 over TLS 1.3 when the parameter is true, plain HTTP/1.1 otherwise.
  static std::string url(std::string_view path) {
    return GetParam() ? server_.nginx().https_url(path) : server_.nginx().http_url(path);
  }
  static std::string expected_protocol() { return GetParam() ? "HTTP/2.0" : "HTTP/1.1"; }

  HttpClient client_ = testing::make_test_client();

 private:
  // Inline static member: one SuiteServer for the whole suite, started and stopped once.
  static inline SuiteServer server_;
};

Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

TEST_P(StreamingTest, ManyThreadsShareOneClient) {
  std::atomic<int> good{0};
  // One slot per thread, written only by that thread, so no lock is needed; slots are read after
  // every thread has joined.
  std::vector<std::string> failures(kFiles);
  {
    // Leaving this scope destroys the vector, and each jthread joins, before any result is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kFiles; ++i) {
      // Each lambda takes i and its own copy of client_ by value and everything else by reference.
      threads.emplace_back([&, i, client = client_] {  // each thread its own copy of the client
        auto& failure = failures[static_cast<std::size_t>(i)];
        auto response = send_request(client, get(url(object_name(i))), 60s);
        // Only a response that arrived is checked for its protocol; a failed one goes on to
        // streamed_body_failure with its error result.
        if (response && response->header("X-Served-Protocol") != expected_protocol()) {
          failure = "wrong protocol";
          return;
        }
        failure = streamed_body_failure(response, test_bytes(kFileSize, static_cast<std::uint32_t>(100 + i)));
        if (failure.empty()) {
          ++good;
        }
      });
    }
  }
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << object_name(i);
  }
  // good counts threads whose body matched, so it reaches kFiles only if every failure slot stayed
  // empty.
  EXPECT_EQ(good.load(), kFiles);
}

// One download whose reader stops (a slot busy writing, say) while the others run: none of them
// waits for it, and once it reads again it gets the rest of its body.
TEST_P(StreamingTest, StoppedReaderHoldsUpNoOtherDownload) {
  // The first piece is taken, then this response is left unread while the other downloads run.
  auto stopped = send_request(client_, get(url("/large.bin")));
  ASSERT_TRUE(stopped) << stopped.error().message();
  auto first = stopped->next_piece(runtime::Deadline::after(20s));
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->empty());
  std::string stopped_body(first->data(), first->size());

  constexpr int kOthers = 16;
  std::vector<std::string> failures(kOthers);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kOthers; ++i) {
      // These threads all use client_ by reference, not copies as in the first test.
      threads.emplace_back([&, i] {
        auto& failure = failures[static_cast<std::size_t>(i)];
        auto response = send_request(client_, get(url(object_name(i))), 60s);
        failure = streamed_body_failure(response, test_bytes(kFileSize, static_cast<std::uint32_t>(100 + i)));
      });
    }
  }
  for (int i = 0; i < kOthers; ++i) {
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << object_name(i);
  }

  // Once every other download has finished, the stopped response is read to its end; together with
  // its first piece it must equal all 32 MiB.
  auto rest = read_progressing(*stopped, 20s);
  ASSERT_TRUE(rest);
  stopped_body += *rest;
  EXPECT_TRUE(stopped_body == test_bytes(kLargeSize, 7));
}

TEST_P(StreamingTest, SlowReaderHoldsABoundedAmount) {
  auto response = send_request(client_, get(url("/large.bin")));
  ASSERT_TRUE(response) << response.error().message();
  const auto deadline = runtime::Deadline::after(60s);
  std::string body;
  std::size_t largest = 0;
  // An empty piece marks the end of the body and ends the loop; a failed piece fails the test.
  for (;;) {
    // Letting the network run ahead fills the transfer's buffer until curl is paused.
    runtime::sleep_for(body.size() < 4 * 1024 * 1024 ? 2ms : 0ms);
    auto piece = response->next_piece(deadline);
    ASSERT_TRUE(piece);
    if (piece->empty()) {
      break;
    }
    largest = std::max(largest, piece->size());
    body.append(piece->data(), piece->size());
  }
  EXPECT_TRUE(body == test_bytes(kLargeSize, 7));
  // Even after the reader fell behind, no piece handed over may exceed 512 KiB.
  EXPECT_LE(largest, 512u * 1024u);
}

TEST_P(StreamingTest, DroppedResponseDoesNotDisturbTheNextRequest) {
  // Three rounds, each ending with a different object (0, 1, 2), so bytes left over by a dropped
  // response would show in a later round.
  for (int round = 0; round < 3; ++round) {
    {
      auto response = send_request(client_, get(url("/large.bin")));
      ASSERT_TRUE(response) << response.error().message();
      auto piece = response->next_piece(runtime::Deadline::after(10s));
      ASSERT_TRUE(piece);
      ASSERT_FALSE(piece->empty());
    }  // dropped with most of its body unread
    {
      auto response = send_request(client_, get(url("/large.bin")));
      ASSERT_TRUE(response);
    }  // dropped before any read
    // Right after two abandoned large responses, this small request must get exactly its own five
    // bytes.
    auto body = http_get(client_, url("/small.txt"), 100, 10s, 10s);
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(body->view(), "petit");
    auto response = send_request(client_, get(url(object_name(round))));
    ASSERT_TRUE(response);
    auto whole = read_stream(*response, 30s);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == test_bytes(kFileSize, static_cast<std::uint32_t>(100 + round)));
  }
}

TEST_P(StreamingTest, EndedBodyStaysEnded) {
  auto response = send_request(client_, get(url("/small.txt")));
  ASSERT_TRUE(response);
  auto body = read_stream(*response, 10s);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "petit");
  // Past the end the body stays ended.
  auto again = response->next_piece(runtime::Deadline::after(1s));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// Each test runs twice, named Http2 (true, needs the test PKI) and Http11 (false).
INSTANTIATE_TEST_SUITE_P(Protocols, StreamingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Http2" : "Http11";
                         });

}  // namespace
}  // namespace velmora::testing
