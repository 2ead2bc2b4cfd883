// The velmora-update driver killed while objects are in flight, then run again: the second run
// asks only for the bytes that the partial files lack and ends with a correct installation.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "fixture_server.h"
#include "random_bytes.h"
#include "release_builder.h"
#include "temp_dir.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each large object is 1 MiB, and the fault sends 600,000 bytes of it and then stalls.
constexpr std::uint64_t kObjectSize = 1'048'576;
constexpr std::uint64_t kSentBeforeStall = 600'000;
// Received bytes reach the file in flushes of the 256 KiB write buffer.
constexpr std::uint64_t kFirstFlush = 262'144;

std::string driver_path() {
  return std::string(VELMORA_BIN_DIR) + "/velmora-update";
}

// Builds the server path of an object: the first two characters of its hash as a folder, then the
// full hash.
std::string object_target(const std::string& sha256) {
  return "/objets/" + sha256.substr(0, 2) + "/" + sha256;
}

// Returns 0 for a file not yet created, so the polling below can start before any partial file
// exists.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

TEST(UpdateDriver, AKilledRunIsResumedFromItsPartialFiles) {
  TempDir site_root;
  TempDir install;
  const std::vector<PublishedFile> files{
      {"client.exe", "le client"},
      {"game/gros/1.bin", random_bytes(kObjectSize, 11)},
      {"game/gros/2.bin", random_bytes(kObjectSize, 12)},
      {"game/gros/3.bin", random_bytes(kObjectSize, 13)},
  };
  auto release = publish_release(site_root.path(), files);
  ASSERT_TRUE(release) << release.error();
  auto site = FixtureServer::start({.root = site_root.path(), .config_json = {}});
  ASSERT_TRUE(site) << site.error();

  // Builds one fault entry per large object, keyed by its server path; the comma goes before each
  // entry after the first, as faults is longer than "{" by then.
  std::vector<std::string> big;
  std::string faults = "{";
  for (const PublishedFile& file : files) {
    if (file.path.starts_with("game/gros/")) {
      big.push_back(release->sha256.at(file.path));
      faults += (faults.size() > 1 ? "," : "") + ("\"" + object_target(big.back()) + "\":") +
                R"({"truncate_after":)" + std::to_string(kSentBeforeStall) + R"(,"then":"stall"})";
    }
  }
  faults += "}";
  ASSERT_TRUE(site->set_faults(faults));

  const fs::path downloads = install / ".velmora/telechargements";
  {
    auto first = ChildProcess::spawn({driver_path(), site->url(), install.path().string()});
    ASSERT_TRUE(first) << first.error();
    // The small client file is installed in the first run; only the big objects are left partial.
    const auto all_partial = [&] {
      return fs::exists(install / "client.exe") &&
             std::all_of(big.begin(), big.end(), [&](const std::string& sha) {
               // 600,000 bytes sent is more than one 262,144-byte buffer, so each partial file
               // should reach at least the first flush before the stall.
               return size_or_zero(downloads / (sha + ".part")) >= kFirstFlush;
             });
    };
    // The wait also ends if the driver exits, and the next check tells that case apart.
    ASSERT_TRUE(eventually([&] { return all_partial() || !first->running(); }, 120s))
        << "the partial files never filled";
    ASSERT_TRUE(all_partial()) << "the first run ended before it was killed";
    // SIGKILL gives the driver no chance to tidy up, so its partial files stay as they are.
    ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
    first->stop();
  }
  std::map<std::string, std::uint64_t> partial;
  for (const std::string& sha : big) {
    partial[sha] = size_or_zero(downloads / (sha + ".part"));
    EXPECT_LT(partial[sha], kObjectSize);
  }
  // The manifest is only written once an installation is complete.
  EXPECT_FALSE(fs::exists(install / "game/paquet.json"));

  // The second run is served without the faults, and the request list read below holds only what
  // it asked for.
  ASSERT_TRUE(site->configure("{}"));
  ASSERT_TRUE(site->reset());
  auto second = ChildProcess::spawn({driver_path(), site->url(), install.path().string()});
  ASSERT_TRUE(second) << second.error();
  std::string outcome;
  // Reads the driver's output until a final status line; a line not arriving within 120 s fails
  // the test.
  for (;;) {
    auto line = second->read_line(120s);
    ASSERT_TRUE(line) << line.error();
    if (line->starts_with("done ") || line->starts_with("failed ") || line->starts_with("relaunch ")) {
      outcome = *line;
      break;
    }
  }
  // The expected line carries the version and 3 × 1,048,576 = 3,145,728.
  EXPECT_EQ(outcome, "done 1.0.0 " + std::to_string(3 * kObjectSize));

  auto sent = site->requests();
  ASSERT_TRUE(sent) << sent.error();
  // Records the Range header of each object request, with "(none)" where there is none.
  std::map<std::string, std::vector<std::string>> ranges;
  for (const auto& request : *sent) {
    if (request.path.starts_with("/objets/")) {
      ranges[request.path].push_back(request.header("Range").value_or("(none)"));
    }
  }
  for (const std::string& sha : big) {
    // Each large object must be asked for exactly once, starting at the size its partial file had
    // after the kill.
    EXPECT_EQ(ranges[object_target(sha)],
              std::vector<std::string>{"bytes=" + std::to_string(partial[sha]) + "-"})
        << sha;
  }
  EXPECT_EQ(ranges.size(), big.size()) << "the manifest and the client were already complete";
  for (const PublishedFile& file : files) {
    EXPECT_EQ(read_file(install / file.path), file.content) << file.path;
  }
  EXPECT_EQ(read_file(install / "game/paquet.json"), release->manifest);
  // The download folder is removed once the installation is done.
  EXPECT_FALSE(fs::exists(downloads));
}

}  // namespace
}  // namespace velmora::testing
