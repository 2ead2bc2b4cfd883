// HTTP/2 streams that a server stops sending part way through: the stalled body ends as a time-out
// at its reader's deadline, and it holds up no other download from the same server meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "h2_server.h"
#include "net/http.h"
#include "net_test_data.h"
#include "temp_dir.h"
#include "test_client.h"
#include "test_pki.h"

namespace velmora::testing {
namespace {

using namespace net;

using namespace std::chrono_literals;

constexpr int kOthers = 12;
constexpr std::size_t kStalledSize = 2 * 1024 * 1024;
constexpr std::size_t kStallAfter = 300'000;
constexpr std::size_t kOtherSize = 1024 * 1024 + 5;

std::string other_path(int i) {
  return "/autres/" + std::to_string(i) + ".bin";
}

Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

// Reads until the body ends or fails; the bytes that came either way.
std::string read_until_end_or_fault(Response& response, std::chrono::milliseconds piece_limit,
                                    std::optional<BodyFault>& fault) {
  std::string body;
  for (;;) {
    auto piece = response.next_piece(runtime::Deadline::after(piece_limit));
    if (!piece) {
      fault = piece.error();
      return body;
    }
    if (piece->empty()) {
      return body;
    }
    body.append(piece->data(), piece->size());
  }
}

TEST(Http2Stall, SilentStreamTimesOutWhileTheSameServersOtherStreamsComplete) {
  if (!testing::test_pki()) {
    GTEST_SKIP() << "built without the test PKI (VELMORA_TEST_ROOTS)";
  }
  TempDir root;
  root.write("silencieux.bin", test_bytes(kStalledSize, 1));
  for (int i = 0; i < kOthers; ++i) {
    root.write(other_path(i).substr(1), test_bytes(kOtherSize, static_cast<std::uint32_t>(10 + i)));
  }
  auto server = H2Server::start(root.path(), {.stalls = {{"/silencieux.bin", kStallAfter}}});
  ASSERT_TRUE(server) << server.error();
  const HttpClient client = testing::make_test_client();

  auto stalled = send_request(client, get(server->url("/silencieux.bin")));
  ASSERT_TRUE(stalled) << stalled.error().message();
  auto first = stalled->next_piece(runtime::Deadline::after(20s));
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->empty());
  std::string stalled_body(first->data(), first->size());

  // While the silent stream is still open and waited on by nobody, every other download finishes.
  std::vector<std::string> failures(kOthers);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kOthers; ++i) {
      threads.emplace_back([&, i] {
        auto response = send_request(client, get(server->url(other_path(i))));
        failures[static_cast<std::size_t>(i)] =
            streamed_body_failure(response, test_bytes(kOtherSize, static_cast<std::uint32_t>(10 + i)));
      });
    }
  }
  for (int i = 0; i < kOthers; ++i) {
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << other_path(i);
  }

  // The silent one gives exactly what was sent, then a time-out rather than an end or a hang.
  std::optional<BodyFault> fault;
  stalled_body += read_until_end_or_fault(*stalled, 5s, fault);
  EXPECT_EQ(fault, BodyFault::TimedOut);
  EXPECT_EQ(stalled_body.size(), kStallAfter);
  EXPECT_TRUE(stalled_body == test_bytes(kStalledSize, 1).substr(0, kStallAfter));

  // Asked again, the same file comes whole.
  auto again = send_request(client, get(server->url("/silencieux.bin")));
  ASSERT_TRUE(again) << again.error().message();
  auto whole = read_progressing(*again, 20s);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(*whole == test_bytes(kStalledSize, 1));
  EXPECT_EQ(server->requests().size(), kOthers + 2u);
}

// The bytes in which libcurl 7.88 lost streams when they shared a connection: heads first, then in
// one burst a body just over a stream's 64 KiB receive buffer followed by several small bodies
// whole. Read by another stream's transfer, the large body filled its buffer, the rest of the
// burst waited behind it in the connection's buffer, and once the large one had taken its last
// bytes and ended, nothing read that rest again: the small streams waited forever on a silent
// socket (most runs, when the burst arrived in one go). Every stream must arrive whole.
TEST(Http2Stall, BurstBehindAFullStreamBufferReachesEveryStream) {
  if (!testing::test_pki()) {
    GTEST_SKIP() << "built without the test PKI (VELMORA_TEST_ROOTS)";
  }
  constexpr int kSmall = 6;
  constexpr std::size_t kLarge = 64 * 1024 + 17;
  TempDir root;
  root.write("grand.bin", test_bytes(kLarge, 2));
  for (int i = 0; i < kSmall; ++i) {
    root.write(other_path(i).substr(1), test_bytes(1000, static_cast<std::uint32_t>(30 + i)));
  }
  auto server = H2Server::start(root.path(), {.stalls = {}, .hold = kSmall + 1});
  ASSERT_TRUE(server) << server.error();
  const HttpClient client = testing::make_test_client();

  std::vector<std::string> failures(kSmall + 1);
  auto fetch = [&](std::string path, std::string expected, std::string& failure) {
    auto response = send_request(client, get(server->url(path)), 60s);
    failure = streamed_body_failure(response, expected);
  };
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kSmall; ++i) {
      threads.emplace_back(fetch, other_path(i), test_bytes(1000, static_cast<std::uint32_t>(30 + i)),
                           std::ref(failures[static_cast<std::size_t>(i)]));
    }
    // The large one is asked for last, so that the small ones' transfers read the burst first.
    while (server->requests().size() < static_cast<std::size_t>(kSmall)) {
      runtime::sleep_for(5ms);
    }
    threads.emplace_back(fetch, "/grand.bin", test_bytes(kLarge, 2), std::ref(failures[kSmall]));
  }
  for (int i = 0; i <= kSmall; ++i) {
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << (i < kSmall ? other_path(i) : "/grand.bin");
  }
}

}  // namespace
}  // namespace velmora::testing
