// A download over HTTP/2 whose stream the server stops sending part way: the engine gives up on it
// at the piece limit, pauses, and resumes from the bytes it kept, never waiting on the silence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "h2_server.h"
#include "temp_dir.h"
#include "test_client.h"
#include "test_pki.h"
#include "update/fetch.h"
#include "velmora/distribution/blob.h"

namespace velmora::testing {
namespace {

using namespace update;

using std::chrono::milliseconds;

std::string object_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 0x2545F491u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

TEST(Http2StallFetch, SilentStreamIsRetriedFromTheKeptBytesAfterThePieceLimit) {
  if (!velmora::testing::test_pki()) {
    GTEST_SKIP() << "built without the test PKI (VELMORA_TEST_ROOTS)";
  }
  const std::string bytes = object_bytes(3'000'000);
  distribution::BlobHasher hasher;
  hasher.update(bytes);
  const distribution::Blob blob = std::move(hasher).finish();
  const std::string path = "/objets/" + blob.sha256.substr(0, 2) + "/" + blob.sha256;
  TempDir root;
  root.write(path.substr(1), bytes);
  auto server = H2Server::start(root.path(), {.stalls = {{path, 1'200'000}}});
  ASSERT_TRUE(server) << server.error();

  TempDir work;
  const std::filesystem::path part = work / "objet.part";
  const net::HttpClient client = velmora::testing::make_test_client();
  std::atomic<std::uint64_t> counter{0};
  FetchBuffers buffers;
  std::vector<milliseconds> pauses;
  std::uintmax_t kept_in_pause = 0;
  // A piece limit well above any gap between the pieces that do come, even on a loaded machine.
  const FetchOptions options{.head_limit = std::chrono::seconds(10),
                             .piece_limit = milliseconds(3000),
                             .first_pause = milliseconds(500),
                             .pause =
                                 [&](milliseconds pause) {
                                   pauses.push_back(pause);
                                   kept_in_pause = std::filesystem::file_size(part);
                                 },
                             .flush = {},
                             .stop = {}};
  ASSERT_TRUE(fetch_object(FetchTarget{server->url(path), part, blob},
                           FetchEnvironment{client, counter, buffers, options}));
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(500)});
  EXPECT_EQ(kept_in_pause, 1'200'000u);
  EXPECT_EQ(server->requests(), (std::vector<std::string>{path + " -", path + " bytes=1200000-"}));
  EXPECT_EQ(read_file(part), bytes);
  EXPECT_EQ(counter.load(), bytes.size());
}

}  // namespace
}  // namespace velmora::testing
