// The update engine end to end against a published release served by nginx on 127.0.0.1: fresh
// install, runs that use the install state, repairs, full checks, retired files, failures and the
// launcher step.
#include "update/engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "engine_test_site.h"
#include "eventually.h"
#include "lock_probe.h"
#include "planted_file.h"
#include "platform/file_lock.h"
#include "random_bytes.h"
#include "update_test_helpers.h"

namespace velmora::testing {
namespace {

using namespace update;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSite = "https://site.example";

// Built once as a function-local static, so random_bytes runs once and every test and link case
// sees the same release. The set holds an empty file, which needs no request, and a 300,000-byte
// object.
const std::vector<PublishedFile>& standard_files() {
  static const std::vector<PublishedFile> files{
      {"client.exe", "le client du jeu"},
      {"game/data/a.bin", random_bytes(300'000, 1)},
      {"game/data/b.txt", "bonjour"},
      {"game/vide.dat", ""},
  };
  return files;
}

// Sums content sizes. For standard_files() that is 16 + 300,000 + 7 + 0 = 300,023, the octets a
// fresh install or a full check reports.
std::uint64_t size_of(const std::vector<PublishedFile>& files) {
  std::uint64_t total = 0;
  for (const PublishedFile& file : files) {
    total += file.content.size();
  }
  return total;
}

// Sets only the modification time: UTIME_OMIT leaves the access time as it is. Because ASSERT_EQ
// only returns from this helper, the calling test goes on after a failure that is still recorded.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

ReleaseOptions version_options(std::string version) {
  ReleaseOptions options;
  options.version = std::move(version);
  return options;
}

ReleaseOptions unstored_options(std::vector<std::string> unstored) {
  ReleaseOptions options;
  options.unstored = std::move(unstored);
  return options;
}

ReleaseOptions launcher_options(std::string latest, std::string minimum,
                                std::optional<std::string> executable) {
  ReleaseOptions options;
  options.latest = std::move(latest);
  options.minimum = std::move(minimum);
  options.executable = std::move(executable);
  return options;
}

// What one engine run leaves behind: its outcome, a copy of the progress record, and the scan
// counters. scan_bytes counts bytes hashed and scan_files counts files looked at, so a run that
// trusts the state shows 0 bytes over 4 files.
struct EngineRun {
  Result<EngineOutcome, UpdateError> outcome;
  common::UpdateProgress record;
  std::uint64_t scan_bytes = 0;
  std::uint64_t scan_files = 0;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = TestSite::start();
    ASSERT_NE(site_, nullptr);
  }

  // A failed publish is a non-fatal expectation. The test then gets a default PublishedRelease and
  // fails later on content checks instead of stopping here.
  PublishedRelease publish(const std::vector<PublishedFile>& files, const ReleaseOptions& options = {}) {
    auto release = site_->publish(files, options);
    EXPECT_TRUE(release) << (release ? "" : release.error());
    return release.value_or(PublishedRelease{});
  }

  // Each call makes a fresh ProgressTracker, so counters and the record belong to this run alone.
  // `base` replaces the site's base address (the plain-http test passes http_base). options_ comes
  // from the fixture, so hooks set by a test or a parameter apply to this run.
  EngineRun run(bool full = false, std::optional<fs::path> exe = std::nullopt,
                std::optional<std::string> base = {}) {
    ProgressTracker tracker;
    update::UpdateContext context = site_->context(install_.path(), base.value_or(site_->base()));
    // The site address is set after the context is built, so notices carry kSite whichever base
    // was used.
    context.site = std::string(kSite);
    context.exe = std::move(exe);
    EngineRun result{update_game(context, tracker, full, options_), {}, 0, 0};
    // The lambda returns the record by value, which takes a snapshot of it after the run.
    result.record = tracker.update_record([](const common::UpdateProgress& record) { return record; });
    result.scan_bytes = tracker.scan_counters()->bytes.load();
    result.scan_files = tracker.scan_counters()->files.load();
    return result;
  }

  void expect_installed(const std::vector<PublishedFile>& files) {
    for (const PublishedFile& file : files) {
      EXPECT_EQ(read_file(install_ / file.path), file.content) << file.path;
    }
  }

  std::unique_ptr<TestSite> site_;
  TempDir install_;
  EngineOptions options_;
};

// On failure it records the failure and returns a default Done. A caller comparing against an
// expected Done then fails again rather than reading a missing value.
Done done_of(const EngineRun& run) {
  if (!run.outcome) {
    ADD_FAILURE() << run.outcome.error().message();
    return {};
  }
  if (!std::holds_alternative<Done>(*run.outcome)) {
    ADD_FAILURE() << "not Done";
    return {};
  }
  return std::get<Done>(*run.outcome);
}

// ---- launcher_status ---------------------------------------------------------------------------

TEST(LauncherStatus, ComparesTheRunningVersionWithLatestAndMinimum) {
  // Each case gives the launcher versions a release publishes and the notice expected. The first
  // and sixth cases imply the running launcher is 0.2.2.
  struct Case {
    const char* latest;
    const char* minimum;
    std::optional<common::LauncherNotice> notice;
  };
  // Parts compare as numbers, so 0.2.10 is newer than 0.2.2. Surrounding spaces do not stop the
  // comparison, but the notice keeps the string as published. A minimum above the running version
  // makes the notice required, even when latest equals it. "1.2" and "v0.3.0" give no notice at
  // all.
  const Case cases[] = {
      {"0.2.2", "0.2.2", std::nullopt},
      {"0.2.1", "0.1.0", std::nullopt},
      {"0.2.10", "0.2.2", common::LauncherNotice{"0.2.10", "https://site.example/dl", false}},
      {" 0.3.0 ", "0.2.2", common::LauncherNotice{" 0.3.0 ", "https://site.example/dl", false}},
      {"0.3.0", "0.3.0", common::LauncherNotice{"0.3.0", "https://site.example/dl", true}},
      {"0.2.2", "0.2.3", common::LauncherNotice{"0.2.2", "https://site.example/dl", true}},
      {"1.2", "0.2.2", std::nullopt},
      {"0.3.0", "v0.3.0", std::nullopt},
  };
  for (const Case& c : cases) {
    distribution::Release release;
    release.launcher.latest = c.latest;
    release.launcher.minimum = c.minimum;
    // The relative download path is joined to kSite in the expected notices.
    release.launcher.download = "/dl";
    EXPECT_EQ(launcher_status(kSite, release), c.notice) << c.latest << " / " << c.minimum;
  }
}

// ---- game installation -------------------------------------------------------------------------

TEST_F(EngineTest, AFreshInstallDownloadsEveryFileAndRecordsIt) {
  // 300,023 octets are downloaded. Only 300,016 come from the three non-empty objects; the empty
  // file costs nothing.
  const PublishedRelease release = publish(standard_files());
  const EngineRun first = run();
  const Done done = done_of(first);
  EXPECT_EQ(done, (Done{"1.0.0", size_of(standard_files())}));
  expect_installed(standard_files());
  EXPECT_EQ(read_file(install_ / "game/paquet.json"), release.manifest);
  // The download folder is gone once the run succeeds.
  EXPECT_FALSE(fs::exists(install_ / ".velmora/telechargements"));
  // Three objects and the manifest; the empty file needs no request.
  EXPECT_EQ(site_->object_requests(), 4U);

  // One state entry per published file plus one for the installed manifest, each keyed by path
  // with its hash.
  const State state = load_state(install_.path());
  EXPECT_EQ(state.files.size(), standard_files().size() + 1);
  for (const PublishedFile& file : standard_files()) {
    ASSERT_TRUE(state.files.contains(file.path)) << file.path;
    EXPECT_EQ(state.files.at(file.path).sha256, release.sha256.at(file.path));
  }
  EXPECT_EQ(state.files.at("game/paquet.json").sha256, release.manifest_sha256);

  // The record keeps the last phase reached. Its total equals the octets reported by Done, and it
  // counts files.
  EXPECT_EQ(first.record.phase, common::UpdatePhase::Installing);
  EXPECT_EQ(first.record.total, done.octets);
  EXPECT_EQ(first.record.files_total, standard_files().size());
  EXPECT_EQ(first.record.version, "1.0.0");
  EXPECT_EQ(first.record.launcher, std::nullopt);
}

// Sizes and times recorded in the state let the second run skip hashing. It still looks at all 4
// files, but reads 0 bytes and sends no object request.
TEST_F(EngineTest, ASecondRunDownloadsNothingAndHashesNothing) {
  publish(standard_files());
  done_of(run());
  const std::size_t requests = site_->object_requests();
  const EngineRun second = run();
  EXPECT_EQ(done_of(second), (Done{"1.0.0", 0}));
  EXPECT_EQ(site_->object_requests(), requests) << "not even the manifest";
  EXPECT_EQ(second.scan_bytes, 0U);
  EXPECT_EQ(second.scan_files, standard_files().size());
  // With nothing to fetch, the totals are 0 while the phase still ends at Installing.
  EXPECT_EQ(second.record.phase, common::UpdatePhase::Installing);
  EXPECT_EQ(second.record.total, 0U);
  EXPECT_EQ(second.record.files_total, 0U);
}

TEST_F(EngineTest, ATouchedFileIsRehashedButNotDownloaded) {
  publish(standard_files());
  done_of(run());
  const std::size_t requests = site_->object_requests();
  // Only the time changes, so the content still matches its hash. The run rereads the 300,000
  // bytes to learn that and downloads nothing.
  set_mtime(install_ / "game/data/a.bin", 1'650'000'000);
  const EngineRun second = run();
  EXPECT_EQ(done_of(second).octets, 0U);
  EXPECT_EQ(second.scan_bytes, 300'000U);
  EXPECT_EQ(site_->object_requests(), requests);
  // The state stores the time in nanoseconds: 1,650,000,000 s × 10^9.
  EXPECT_EQ(load_state(install_.path()).files.at("game/data/a.bin").modified, 1'650'000'000'000'000'000U);
}

TEST_F(EngineTest, ADamagedFileIsDownloadedAgain) {
  const PublishedRelease release = publish(standard_files());
  done_of(run());
  const std::size_t requests = site_->object_requests();
  // Same size but a newer time, so the file is hashed, found different and fetched again.
  install_.write("game/data/b.txt", "BONJOUR");  // same size, written later
  const EngineRun second = run();
  EXPECT_EQ(done_of(second).octets, 7U);
  EXPECT_EQ(site_->object_requests(), requests + 1);
  // Objects sit under "/objets/" plus the first two hex characters of their hash. Two requests
  // there means one for the first install and one for the repair.
  EXPECT_EQ(site_->requests("/objets/" + release.sha256.at("game/data/b.txt").substr(0, 2)).size(), 2U);
  expect_installed(standard_files());
}

TEST_F(EngineTest, AFullCheckHashesEveryFile) {
  publish(standard_files());
  done_of(run());
  const std::size_t requests = site_->object_requests();
  // full = true hashes all 300,023 bytes even though the state would let the run skip them, and
  // still fetches nothing.
  const EngineRun second = run(true);
  EXPECT_EQ(done_of(second).octets, 0U);
  EXPECT_EQ(second.scan_bytes, size_of(standard_files()));
  EXPECT_EQ(site_->object_requests(), requests);
}

// Two paths share one object. Octets count distinct objects: 70,000 + "client" (6) + "x" (1) =
// 70,007.
TEST_F(EngineTest, FilesWithTheSameContentAreFetchedOnce) {
  const std::string shared = random_bytes(70'000, 2);
  const std::vector<PublishedFile> files{{"client.exe", "client"},
                                         {"game/one/copy.bin", shared},
                                         {"game/other.txt", "x"},
                                         {"game/two/copy.bin", shared}};
  const PublishedRelease release = publish(files);
  const EngineRun first = run();
  EXPECT_EQ(done_of(first).octets, shared.size() + 7);
  expect_installed(files);
  // Exactly one request for the shared object's full path.
  EXPECT_EQ(site_
                ->requests("/objets/" + release.sha256.at("game/one/copy.bin").substr(0, 2) + "/" +
                           release.sha256.at("game/one/copy.bin"))
                .size(),
            1U);
  EXPECT_EQ(first.record.files_total, 4U) << "files, not objects";
}

TEST_F(EngineTest, AFileNoLongerPublishedIsDeleted) {
  std::vector<PublishedFile> files = standard_files();
  // Its own directory, so deleting the file can also leave game/ancien empty, and the folder is
  // checked gone below.
  files.push_back({"game/ancien/retire.txt", "retiré"});
  publish(files);
  done_of(run());
  ASSERT_TRUE(fs::exists(install_ / "game/ancien/retire.txt"));

  // Version 1.1.0 drops the extra file. Nothing is downloaded, and the log reports one removal.
  publish(standard_files(), version_options("1.1.0"));
  LogCapture log;
  EXPECT_EQ(done_of(run()), (Done{"1.1.0", 0}));
  EXPECT_FALSE(fs::exists(install_ / "game/ancien"));
  EXPECT_EQ(
      log.matching({"INFO", "launcher_lib::update", "fichiers retirés supprimés", "removed", "1"}).size(),
      1U);
  // The retired path also leaves the install state.
  EXPECT_FALSE(load_state(install_.path()).files.contains("game/ancien/retire.txt"));
  expect_installed(standard_files());
}

TEST_F(EngineTest, AMissingObjectFailsTheRunNamingItsFirstTarget) {
  // Both paths share this content, so they name one object, and that object is left off the site.
  const std::string content = "jamais publié";
  std::vector<PublishedFile> files = standard_files();
  files.push_back({"game/manquant/a.txt", content});
  files.push_back({"game/manquant/z.txt", content});
  const PublishedRelease release =
      publish(files, unstored_options({"game/manquant/a.txt", "game/manquant/z.txt"}));
  const EngineRun failed = run();
  ASSERT_FALSE(failed.outcome);
  // The error names game/manquant/a.txt, the first of the object's two paths in path order.
  EXPECT_EQ(failed.outcome.error().message(),
            "Téléchargement de game/manquant/a.txt impossible : fichier absent du site (404 Not Found)");
  // The downloaded manifest waits in the download folder: it goes into place only after every game file.
  EXPECT_FALSE(fs::exists(install_ / "game/paquet.json"));
  EXPECT_EQ(
      read_file(install_ / ".velmora/telechargements" / ("paquet-" + release.manifest_sha256 + ".part")),
      release.manifest);
  EXPECT_EQ(failed.record.phase, common::UpdatePhase::Downloading);
}

// With no version.json the site counts as unreachable, while an unknown format is an unreadable
// release. Either way the run stops in Checking and writes nothing into the install folder.
TEST_F(EngineTest, ReleaseFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> document;  // none: no version.json at all
    std::string message;
  };
  const Case cases[] = {
      {"no document", std::nullopt,
       "Le site de Velmora est injoignable. Vérifiez votre connexion et réessayez."},
      {"format 2", R"({"format":2})", "La version publiée est illisible : format de version 2 inconnu"},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Errors are ignored because the file may be missing, as it is after the first case.
    fs::remove(site_->root() / "version.json", ignored);
    if (c.document) {
      std::ofstream(site_->root() / "version.json") << *c.document;
    }
    const EngineRun failed = run();
    ASSERT_FALSE(failed.outcome) << c.name;
    EXPECT_EQ(failed.outcome.error().message(), c.message) << c.name;
    EXPECT_EQ(failed.record.phase, common::UpdatePhase::Checking) << c.name;
    // The same fixture serves both cases, so the folder must still be empty at the second.
    EXPECT_TRUE(fs::is_empty(install_.path())) << c.name << ": the folder is not as the run found it";
  }
}

// A run that found the folder held by another process (here the test) reads the release again
// once it holds the folder, and installs what the site publishes then; a run that did not wait
// reads it once.
TEST_F(EngineTest, ARunThatWaitedInstallsTheReleasePublishedMeanwhile) {
  publish(standard_files());
  EXPECT_EQ(done_of(run()).version, "1.0.0");
  // One read of version.json by the first run, which took no wait.
  EXPECT_EQ(site_->requests("/version.json").size(), 1U);

  const fs::path lock_path = install_ / ".velmora/verrou";
  // The first run created .velmora, so the lock file's folder already exists. Holding the lock
  // here makes the next run wait.
  std::optional<platform::FileLock> other = std::move(platform::FileLock::acquire(lock_path).value());
  std::optional<EngineRun> waited;
  std::jthread runner([&] { waited.emplace(run()); });
  // The run is in this same process, so the wait is looked for under this process's id.
  ASSERT_TRUE(eventually([&] { return waits_for_lock(::getpid(), lock_path); }, 30s));
  std::vector<PublishedFile> files = standard_files();
  // files[2] is game/data/b.txt. Its 7-byte "bonsoir" and the 7-byte new file give 14 octets.
  files[2].content = "bonsoir";
  files.push_back({"game/nouveau.txt", "nouveau"});
  publish(files, version_options("2.0.0"));
  // Releasing the lock lets the waiting run go on.
  other.reset();
  runner.join();

  ASSERT_TRUE(waited);
  EXPECT_EQ(done_of(*waited), (Done{"2.0.0", 7 + 7}));
  EXPECT_EQ(waited->record.version, "2.0.0");
  expect_installed(files);
  // One read by the first run, then two by the waiting run: before the wait and once it holds the
  // folder.
  EXPECT_EQ(site_->requests("/version.json").size(), 3U) << "read before and after the wait";
}

// The folder renamed away, nothing left at its path, while a run waits for another process's hold
// on it: once let go, the run makes the folder again at the install path and installs it there.
TEST_F(EngineTest, ARunWaitingForAFolderRenamedAwayInstallsAtTheInstallPath) {
  publish(standard_files());
  const fs::path lock_path = install_ / ".velmora/verrou";
  // No run has made .velmora yet, so the test makes it to take the lock.
  fs::create_directories(lock_path.parent_path());
  std::optional<platform::FileLock> other = std::move(platform::FileLock::acquire(lock_path).value());
  std::optional<EngineRun> waited;
  std::jthread runner([&] { waited.emplace(run()); });
  ASSERT_TRUE(eventually([&] { return waits_for_lock(::getpid(), lock_path); }, 30s));
  const TempDir elsewhere;
  // The whole install folder, lock file included, leaves the install path while the run waits.
  fs::rename(install_.path(), elsewhere / "deplace");
  other.reset();
  runner.join();

  ASSERT_TRUE(waited);
  EXPECT_EQ(done_of(*waited).version, "1.0.0");
  expect_installed(standard_files());
  EXPECT_FALSE(fs::exists(elsewhere / "deplace/game")) << "the run went on in the moved folder";
}

// The install folder renamed from under a run by a program that does not ask for its lock: the
// run goes back to the install path and installs the release there whole.
struct MovedDuring {
  const char* name;
  // Sets `options` so that `move` is called once, at that moment of the run.
  std::function<void(EngineOptions& options, std::function<void()> move)> at;
};

void PrintTo(const MovedDuring& c, std::ostream* os) {
  *os << c.name;
}

class EngineMovedFolderTest : public EngineTest, public ::testing::WithParamInterface<MovedDuring> {};

// call_once makes the rename happen once, even if the hook fires in several scan workers or for
// several downloads.
TEST_P(EngineMovedFolderTest, IsInstalledAgainAtTheInstallPath) {
  const PublishedRelease release = publish(standard_files());
  const TempDir elsewhere;
  const fs::path moved = elsewhere / "deplace";
  std::once_flag once;
  GetParam().at(options_, [&] { std::call_once(once, [&] { fs::rename(install_.path(), moved); }); });

  const EngineRun result = run();
  EXPECT_EQ(done_of(result).version, "1.0.0");
  // Checks that the rename did happen, so the test cannot pass vacuously.
  ASSERT_TRUE(fs::exists(moved)) << "the folder never moved";
  expect_installed(standard_files());
  EXPECT_EQ(read_file(install_ / "game/paquet.json"), release.manifest);
  EXPECT_EQ(load_state(install_.path()).files.size(), standard_files().size() + 1);
  EXPECT_FALSE(fs::exists(moved / "game/paquet.json")) << "the run went on in the moved folder";
  EXPECT_FALSE(fs::exists(moved / ".velmora/etat.json")) << "the run went on in the moved folder";
  // A run that restarted at the install path counts all 4 files again, as a fresh install does.
  EXPECT_EQ(result.record.files_total, standard_files().size()) << "the run started again from nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EngineMovedFolderTest,
    ::testing::Values(MovedDuring{"during_the_scan",
                                  [](EngineOptions& options, std::function<void()> move) {
                                    // Runs at the start of each scan worker; only the first call
                                    // renames.
                                    options.on_scan_worker_start = std::move(move);
                                  }},
                      MovedDuring{"during_a_download",
                                  [](EngineOptions& options, std::function<void()> move) {
                                    // Called for each part file being flushed during downloads.
                                    // Returning success keeps the download going.
                                    options.downloads.fetch.flush =
                                        [move = std::move(move)](
                                            const fs::path& part) -> Result<void, std::error_code> {
                                      // The manifest's part is skipped, so the folder moves during
                                      // a game file's download.
                                      if (part.filename().native().starts_with("paquet-")) {
                                        return {};
                                      }
                                      move();
                                      return {};
                                    };
                                  }}),
    case_name);

// Two files each declare the largest uint64 size. Their total must saturate at that value instead
// of wrapping to max - 1.
TEST_F(EngineTest, SizeTotalsOfAHostileManifestDoNotWrapAround) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Two pack files of the largest size: their sum must stay at the largest value.
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  // The manifest is written by hand, then stored under its own hash, which version.json names.
  std::string manifest = R"({"format":1,"id":")" + std::string(64, 'c') +
                         R"(","settings":{"webp_quality":1,"lossy":[],"brotli_quality":1},"files":[)" +
                         R"({"path":"a","size":18446744073709551615,"sha256":")" + a + R"("},)" +
                         R"({"path":"b","size":18446744073709551615,"sha256":")" + b + R"("}]})";
  const std::string sha = sha256_hex(manifest);
  const fs::path object = object_path(site_->root(), sha);
  fs::create_directories(object.parent_path());
  std::ofstream(object, std::ios::binary) << manifest;
  std::ofstream(site_->root() / "version.json")
      << R"({"format":1,"version":"x","launcher":{"latest":"0.2.2","minimum":"0.2.2","download":"/"},)"
      << R"("client":[{"path":"c.exe","size":1,"sha256":")" << std::string(64, 'd') << R"("}],)"
      << R"("pack":{"id":")" << std::string(64, 'c') << R"(","manifest":{"size":)" << manifest.size()
      << R"(,"sha256":")" << sha << R"("}}})";

  ProgressTracker tracker;
  update::UpdateContext context = site_->context(install_.path());
  std::atomic<std::uint64_t> seen_total{0};
  // The scan's total (full check) is read while the workers run.
  options_.on_scan_worker_start = [&] {
    seen_total = tracker.update_record([](const common::UpdateProgress& record) { return record.total; });
  };
  // full = true makes the run scan, and the run is expected to fail.
  const auto outcome = update_game(context, tracker, true, options_);
  ASSERT_FALSE(outcome);
  // Both the total seen during the scan and the final record stay at the maximum.
  EXPECT_EQ(seen_total.load(), kMax);
  const common::UpdateProgress record =
      tracker.update_record([](const common::UpdateProgress& r) { return r; });
  EXPECT_EQ(record.phase, common::UpdatePhase::Downloading);
  EXPECT_EQ(record.total, kMax);
}

// ---- the launcher step -------------------------------------------------------------------------

// ---- files that are not what they seem ----------------------------------------------------------

enum class LinkKind { Symbolic, Hard };

// One planted case. `kind` picks a symbolic link or a second hard link to a file outside the
// install folder.
struct PlantedLink {
  const char* name;
  LinkKind kind;
  // Where the link stands, relative to the install folder, for the release of standard_files().
  std::function<std::string(const PublishedRelease&)> place;
  // What the outside file holds: the start of the object it stands for, or unrelated bytes.
  std::function<std::string(const PublishedRelease&)> outside;
};

void PrintTo(const PlantedLink& c, std::ostream* os) {
  *os << c.name;
}

class EnginePlantedLinkTest : public EngineTest, public ::testing::WithParamInterface<PlantedLink> {};

// A link the launcher finds among its own files, symbolic or a second name of a file elsewhere, is
// replaced, never written or installed through: the file it points to stays as it was and the
// installation is exact.
TEST_P(EnginePlantedLinkTest, IsReplacedAndTheOutsideFileStaysAsItWas) {
  const PublishedRelease release = publish(standard_files());
  TempDir outside_dir;
  // The outside file is made first, then the link is made to it from inside the install folder.
  const std::string outside = GetParam().outside(release);
  const fs::path target = outside_dir.write("ailleurs.bin", outside);
  const fs::path link = install_ / GetParam().place(release);
  fs::create_directories(link.parent_path());
  if (GetParam().kind == LinkKind::Symbolic) {
    fs::create_symlink(target, link);
  } else {
    fs::create_hard_link(target, link);
  }

  // Every byte is downloaded, so nothing is reused from the planted file.
  EXPECT_EQ(done_of(run()), (Done{"1.0.0", size_of(standard_files())}));
  EXPECT_EQ(read_file(target), outside);
  // For a hard link the count was 2. Back to 1 shows the launcher removed its own name and did not
  // write through it.
  EXPECT_EQ(fs::hard_link_count(target), 1U) << "the launcher's name for it is gone";
  expect_installed(standard_files());
  for (const PublishedFile& file : standard_files()) {
    EXPECT_FALSE(fs::is_symlink(install_ / file.path)) << file.path;
  }
  EXPECT_FALSE(fs::is_symlink(install_ / "game/paquet.json"));
  // The state file is checked too, as is the manifest above.
  EXPECT_FALSE(fs::is_symlink(state_path(install_.path())));
  EXPECT_EQ(load_state(install_.path()).files.size(), standard_files().size() + 1);
}

// Download-folder name of a file's partial object: its hash plus ".part".
std::string part_of(const PublishedRelease& release, const std::string& path) {
  return ".velmora/telechargements/" + release.sha256.at(path) + ".part";
}

std::string partial_object(const PublishedRelease& release) {
  return part_of(release, "game/data/a.bin");
}

std::string partial_manifest(const PublishedRelease& release) {
  return ".velmora/telechargements/paquet-" + release.manifest_sha256 + ".part";
}

std::string state_temporary(const PublishedRelease&) {
  return ".velmora/etat.tmp";
}

// The first 100,000 bytes of a.bin's content, a prefix that a resumed download could mistake for
// its own.
std::string start_of_object(const PublishedRelease&) {
  return standard_files()[1].content.substr(0, 100'000);
}

// 400,000 bytes, longer than the 300,000-byte object.
std::string longer_file(const PublishedRelease&) {
  return random_bytes(400'000, 9);
}

std::string notes(const PublishedRelease&) {
  return "mes notes";
}

INSTANTIATE_TEST_SUITE_P(
    Places, EnginePlantedLinkTest,
    ::testing::Values(
        PlantedLink{"PartialFileLinkedToTheStartOfItsObject", LinkKind::Symbolic, partial_object,
                    start_of_object},
        PlantedLink{"PartialFileLinkedToALongerFile", LinkKind::Symbolic, partial_object, longer_file},
        PlantedLink{"PartialManifestLinkedElsewhere", LinkKind::Symbolic, partial_manifest,
                    [](const PublishedRelease&) { return std::string("{\"garde\":1}"); }},
        PlantedLink{"StateTemporaryLinkedElsewhere", LinkKind::Symbolic, state_temporary, notes},
        PlantedLink{"PartialFileHardLinkedToTheStartOfItsObject", LinkKind::Hard, partial_object,
                    start_of_object},
        PlantedLink{"PartialFileHardLinkedToALongerFile", LinkKind::Hard, partial_object, longer_file},
        PlantedLink{"PartialManifestHardLinkedElsewhere", LinkKind::Hard, partial_manifest, notes},
        PlantedLink{"StateTemporaryHardLinkedElsewhere", LinkKind::Hard, state_temporary, notes}),
    case_name);

// Cases come from kPlantedCases; each plants one kind of state file.
class EnginePlantedStateTest : public EngineTest, public ::testing::WithParamInterface<PlantedCase> {};

// An install state that cannot be read costs a full re-check, never a hang or the whole memory, and
// the run ends done with a state that the next run uses.
TEST_P(EnginePlantedStateTest, EndsDoneAndTheNextRunUsesTheNewState) {
  // After a normal install, the state file is replaced by a planted one bounded by
  // kStateFileLimit.
  publish(standard_files());
  done_of(run());
  fs::remove(state_path(install_.path()));
  plant(state_path(install_.path()), GetParam().kind, kStateFileLimit);

  const EngineRun again = run();
  EXPECT_EQ(done_of(again), (Done{"1.0.0", 0}));
  // An unusable state means every byte (300,023) is hashed again, with nothing downloaded.
  EXPECT_EQ(again.scan_bytes, size_of(standard_files())) << "everything re-checked";
  expect_installed(standard_files());
  const EngineRun third = run();
  EXPECT_EQ(done_of(third), (Done{"1.0.0", 0}));
  // The third run hashes nothing, which shows the second run wrote a usable state.
  EXPECT_EQ(third.scan_bytes, 0U);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnginePlantedStateTest, ::testing::ValuesIn(kPlantedCases), case_name);

TEST_F(EngineTest, APackEntryBelowTheManifestIsRefusedAndTheInstalledManifestStays) {
  const PublishedRelease first = publish(standard_files());
  done_of(run());
  std::vector<PublishedFile> files = standard_files();
  // A path below the manifest's own path.
  files.push_back({"game/paquet.json/x", "sous le manifeste"});
  publish(files, version_options("2.0.0"));
  const EngineRun refused = run();
  ASSERT_FALSE(refused.outcome);
  // The refusal names the path relative to game. The installed manifest stays the first release's,
  // and the entry is never created.
  EXPECT_EQ(refused.outcome.error().message(),
            "La version publiée est illisible : fichier du paquet invalide : paquet.json/x");
  EXPECT_EQ(read_file(install_ / "game/paquet.json"), first.manifest);
  EXPECT_FALSE(fs::exists(install_ / "game/paquet.json/x"));
}

class LauncherStepTest : public EngineTest {
 protected:
  // Tests here are skipped unless the site serves https. The fake launcher's content is 16 bytes
  // naming 0.2.2.
  void SetUp() override {
    EngineTest::SetUp();
    if (!site_->has_tls()) {
      GTEST_SKIP() << "the launcher step needs https (build with VELMORA_TEST_ROOTS)";
    }
    exe_ = launcher_dir_.write("velmora-lanceur", "le lanceur 0.2.2");
  }
  // Where a downloaded launcher is written, beside the running one.
  fs::path nouveau() const { return exe_.string() + ".nouveau"; }

  TempDir launcher_dir_;
  fs::path exe_;
};

TEST_F(LauncherStepTest, ANewerLauncherIsDownloadedAndHandedOver) {
  // Both a newer optional launcher and a required one are downloaded and handed over.
  for (const char* minimum : {"0.2.2", "0.3.0"}) {
    // Removed first so the second pass cannot read the first pass's file.
    fs::remove(nouveau());
    const PublishedRelease release =
        publish(standard_files(), launcher_options("0.3.0", minimum, "le lanceur 0.3.0"));
    const EngineRun result = run(false, exe_);
    ASSERT_TRUE(result.outcome) << result.outcome.error().message();
    EXPECT_EQ(std::get<Relaunch>(*result.outcome), Relaunch{exe_}) << "minimum " << minimum;
    EXPECT_EQ(read_file(nouveau()), "le lanceur 0.3.0");
    // The running launcher stays untouched; only the new file is written.
    EXPECT_EQ(read_file(exe_), "le lanceur 0.2.2");
    EXPECT_FALSE(fs::exists(install_ / "client.exe")) << "nothing else is done in this run";
    EXPECT_EQ(result.record.phase, common::UpdatePhase::Launcher);
    // 16 is the size of "le lanceur 0.3.0", the one file of this step.
    EXPECT_EQ(result.record.total, 16U);
    EXPECT_EQ(result.record.files_total, 1U);
  }
}

TEST_F(LauncherStepTest, ARequiredLauncherWithoutPublishedExecutableEndsTheRun) {
  // The minimum is above the running 0.2.2 and there is no executable to fetch, so the run ends
  // with LauncherRequired. The link is built from kSite, and nothing is installed.
  publish(standard_files(), launcher_options("0.3.0", "0.3.0", std::nullopt));
  const EngineRun result = run(false, exe_);
  ASSERT_FALSE(result.outcome);
  EXPECT_EQ(result.outcome.error(), (UpdateError{UpdateError::LauncherRequired{common::LauncherNotice{
                                        "0.3.0", "https://site.example/lanceur/telecharger", true}}}));
  EXPECT_FALSE(fs::exists(install_ / "client.exe"));
  EXPECT_FALSE(fs::exists(nouveau()));
}

TEST_F(LauncherStepTest, ThePublishedLauncherBeingThisOneIsOnlyLogged) {
  // The published executable has the running launcher's content. The run only logs a warning,
  // updates the game and records an optional notice.
  publish(standard_files(), launcher_options("0.3.0", "0.2.2", "le lanceur 0.2.2"));
  LogCapture log;
  const EngineRun result = run(false, exe_);
  EXPECT_EQ(done_of(result).version, "1.0.0");
  EXPECT_EQ(
      log.matching({"WARN", "launcher_lib::update", "le lanceur publié est celui-ci : remplacement ignoré"})
          .size(),
      1U);
  EXPECT_FALSE(fs::exists(nouveau()));
  EXPECT_EQ(result.record.launcher,
            (common::LauncherNotice{"0.3.0", "https://site.example/lanceur/telecharger", false}));
}

TEST_F(LauncherStepTest, ALauncherThatCannotBeDownloadedIsLoggedAndTheGameUpdated) {
  publish(standard_files(), launcher_options("0.3.0", "0.2.2", "introuvable"));
  // Removing the executable's object makes its download fail with 404. The run logs that and still
  // installs the game.
  fs::remove(object_path(site_->root(), sha256_hex("introuvable")));
  LogCapture log;
  const EngineRun result = run(false, exe_);
  EXPECT_EQ(done_of(result).version, "1.0.0");
  EXPECT_EQ(log.matching({"WARN", "launcher_lib::update", "nouveau lanceur non téléchargé",
                          "fichier absent du site (404 Not Found)"})
                .size(),
            1U);
  expect_installed(standard_files());
}

TEST_F(LauncherStepTest, OverPlainHttpTheLauncherIsNeverDownloaded) {
  const PublishedRelease release =
      publish(standard_files(), launcher_options("0.3.0", "0.2.2", "le lanceur 0.3.0"));
  // Over plain http the executable is never requested. An optional notice is only recorded.
  const EngineRun result = run(false, exe_, site_->http_base());
  EXPECT_EQ(done_of(result).version, "1.0.0");
  EXPECT_FALSE(fs::exists(nouveau()));
  EXPECT_TRUE(
      site_->requests("/objets/" + release.executable_sha256->substr(0, 2) + "/" + *release.executable_sha256)
          .empty());
  EXPECT_EQ(result.record.launcher,
            (common::LauncherNotice{"0.3.0", "https://site.example/lanceur/telecharger", false}));

  // With the minimum at 0.3.0, the same plain-http run ends with LauncherRequired instead of
  // downloading.
  publish(standard_files(), launcher_options("0.3.0", "0.3.0", "le lanceur 0.3.0"));
  const EngineRun required = run(false, exe_, site_->http_base());
  ASSERT_FALSE(required.outcome);
  EXPECT_EQ(required.outcome.error(), (UpdateError{UpdateError::LauncherRequired{common::LauncherNotice{
                                          "0.3.0", "https://site.example/lanceur/telecharger", true}}}));
  EXPECT_FALSE(fs::exists(nouveau()));
}

}  // namespace
}  // namespace velmora::testing
