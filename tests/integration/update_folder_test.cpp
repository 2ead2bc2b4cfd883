// The install folder as players' machines hand it to the update: two launchers updating it at once,
// a launcher killed while it updates, a disk that fills while a duplicated file is copied, and a
// folder the player may not write. Real velmora-headless processes against the fixture site.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "eventually.h"
#include "lock_probe.h"
#include "random_bytes.h"
#include "release_builder.h"
#include "support/launcher_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kDiskFull = "Espace disque insuffisant pour installer le jeu.";
constexpr std::string_view kPermissionDenied =
    "Écriture dans le dossier du jeu impossible : Permission denied";
constexpr uid_t kNobody = 65534;

// Every regular file under `folder`, by relative path, with its content.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) {
      // Lexically: a folder seen through /proc/<pid>/root must not be resolved from here.
      files[it->path().lexically_relative(folder).native()] = read_file(it->path());
    }
  }
  return files;
}

std::string text_of(const json::Value* value) {
  return value != nullptr && value->type() == json::Value::Type::String ? value->string() : "<absent>";
}

std::string number_of(const json::Value* value) {
  return value != nullptr && value->type() == json::Value::Type::Number ? std::string(value->number_text())
                                                                        : "<absent>";
}

// "ready", or "failed: <message>", from a final progress payload.
std::string outcome(const json::Value& payload) {
  const std::string phase = text_of(member(payload, "phase"));
  return phase == "failed" ? "failed: " + text_of(member(payload, "message")) : phase;
}

class UpdateFolderTest : public LauncherFixture {
 protected:
  bool needs_secret_service() const override { return false; }

  fs::path lock_file() const { return install_dir() / ".velmora" / "verrou"; }
  fs::path state_file() const { return install_dir() / ".velmora" / "etat.json"; }

  void publish(std::vector<PublishedFile> files) {
    auto published = publish_release(site_root() / "jeu", files);
    ASSERT_TRUE(published) << published.error();
    release_ = std::move(*published);
    files_ = std::move(files);
  }

  std::string object_path(std::string_view release_path) const {
    const std::string& sha256 = release_.sha256.at(std::string(release_path));
    return "/jeu/objets/" + sha256.substr(0, 2) + "/" + sha256;
  }

  // Holds the launcher's first request for this file's object until release_held().
  void hold_object(std::string_view release_path) {
    const auto set = site().set_faults(R"({")" + object_path(release_path) + R"(":{"hold":true,"times":1}})");
    ASSERT_TRUE(set) << set.error();
  }

  void start_update(HeadlessProcess& launcher) { launcher.call(++update_id_, "update", R"({"full":false})"); }

  // The payload of the update's last event (phase "ready" or "failed"); a null value when none came.
  json::Value final_progress(HeadlessProcess& launcher) {
    while (const auto line = launcher.next(120s)) {
      const json::Value* payload = member(*line, "payload");
      if (payload == nullptr) {
        continue;
      }
      const std::string phase = text_of(member(*payload, "phase"));
      if (phase == "ready" || phase == "failed") {
        return *payload;
      }
    }
    ADD_FAILURE() << "no end of update\n" << launcher.log();
    return {};
  }

  // What an exact installation of the published release holds, the launcher's own files aside.
  std::map<std::string, std::string> published_files() const {
    std::map<std::string, std::string> expected;
    for (const PublishedFile& file : files_) {
      expected[file.path] = file.content;
    }
    expected["game/paquet.json"] = release_.manifest;
    return expected;
  }

  // The folder holds the release exactly, and its install state records every file as published.
  void expect_exact(const fs::path& folder) {
    auto found = files_under(folder);
    EXPECT_EQ(found.erase(".velmora/verrou"), 1u);
    const std::string state = found[".velmora/etat.json"];
    found.erase(".velmora/etat.json");
    EXPECT_EQ(found, published_files());

    const auto parsed = json::parse(state);
    ASSERT_TRUE(parsed) << "state file: " << state;
    EXPECT_EQ(number_of(member(*parsed, "format")), "1");
    const json::Value* recorded = member(*parsed, "files");
    ASSERT_NE(recorded, nullptr) << state;
    ASSERT_EQ(recorded->type(), json::Value::Type::Object) << state;
    std::map<std::string, std::pair<std::string, std::string>> entries;
    for (const json::Member& entry : recorded->object()) {
      entries[entry.key] = {number_of(member(entry.value, "size")), text_of(member(entry.value, "sha256"))};
    }
    std::map<std::string, std::pair<std::string, std::string>> expected;
    for (const auto& [path, content] : published_files()) {
      expected[path] = {std::to_string(content.size()), sha256_hex(content)};
    }
    EXPECT_EQ(entries, expected) << state;
  }

  PublishedRelease release_;
  std::vector<PublishedFile> files_;
  int update_id_ = 1000;
};

std::vector<PublishedFile> many_files(std::size_t count) {
  std::vector<PublishedFile> files = {{"client.exe", "#!/bin/sh\nexit 0\n"}};
  for (std::size_t i = 0; i < count; ++i) {
    files.push_back({"game/donnees/" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".bin",
                     random_bytes(1'000 + 97 * i, static_cast<unsigned>(i + 1))});
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// Two launchers, one folder: the second waits for the first, then finds nothing to do.

TEST_F(UpdateFolderTest, SecondLauncherWaitsForTheFirstAndDownloadsNothing) {
  publish(many_files(200));
  hold_object(files_[1].path);
  auto first = start_launcher();
  auto second = start_launcher();
  ASSERT_TRUE(first && second);

  start_update(*first);
  ASSERT_TRUE(eventually([&] { return requests_to(object_path(files_[1].path)).size() == 1; }, 60s))
      << "the first launcher never asked for the held object\n"
      << first->log();
  EXPECT_TRUE(lock_held(lock_file())) << "the first launcher's update does not hold the folder";
  start_update(*second);
  ASSERT_TRUE(eventually([&] { return waits_for_lock(second->pid(), lock_file()); }, 30s))
      << "the second launcher's update does not wait for the first\n"
      << second->log();
  const auto released = site().release_held();
  ASSERT_TRUE(released) << released.error();

  const json::Value first_end = final_progress(*first);
  const json::Value second_end = final_progress(*second);
  EXPECT_EQ(outcome(first_end), "ready") << first->log();
  EXPECT_EQ(outcome(second_end), "ready") << second->log();
  EXPECT_EQ(number_of(member(second_end, "filesTotal")), "0") << "the second one found work left";
  EXPECT_EQ(number_of(member(second_end, "total")), "0");
  expect_exact(install_dir());

  // Each object once: the second launcher fetched nothing.
  const auto requests = site().requests();
  ASSERT_TRUE(requests) << requests.error();
  const auto objects = std::count_if(requests->begin(), requests->end(), [](const LoggedRequest& request) {
    return request.path.starts_with("/jeu/objets/");
  });
  EXPECT_EQ(static_cast<std::size_t>(objects), files_.size() + 1) << "every file and the manifest, once";

  close_and_wait(*first);
  close_and_wait(*second);
}

// ---------------------------------------------------------------------------------------------
// A launcher killed while it holds the folder: the lock goes with it.

TEST_F(UpdateFolderTest, KilledLauncherLeavesTheFolderFree) {
  publish(many_files(20));
  hold_object(files_[1].path);
  auto killed = start_launcher();
  ASSERT_TRUE(killed);
  start_update(*killed);
  ASSERT_TRUE(eventually([&] { return requests_to(object_path(files_[1].path)).size() == 1; }, 60s))
      << killed->log();
  ASSERT_TRUE(lock_held(lock_file())) << "the update does not hold the folder";

  killed->kill();
  EXPECT_FALSE(lock_held(lock_file())) << "the folder stays locked after its holder was killed";
  const auto released = site().release_held();
  ASSERT_TRUE(released) << released.error();

  auto next = start_launcher();
  ASSERT_TRUE(next);
  start_update(*next);
  EXPECT_EQ(outcome(final_progress(*next)), "ready") << next->log();
  expect_exact(install_dir());
  close_and_wait(*next);
}

// ---------------------------------------------------------------------------------------------
// A disk that fills while one object is copied to the other paths that list it.

TEST_F(UpdateFolderTest, FullDiskLeavesNoHalfFileAndTheNextRunIsExact) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  if (std::system("unshare --mount --propagation private true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare --mount refused)";
  }
  const std::string big = random_bytes(600'000, 7);
  publish({{"client.exe", "#!/bin/sh\nexit 0\n"},
           {"game/copie1/gros.bin", big},
           {"game/copie2/gros.bin", big},
           {"game/copie3/gros.bin", big},
           {"game/copie4/gros.bin", big}});

  // A 4 MiB tmpfs in a mount namespace of its own, kept by a process that only waits; the
  // launchers enter that namespace, and the test sees the tmpfs through the keeper's root.
  const fs::path mount_point = dir() / "petit-disque";
  fs::create_directories(mount_point);
  auto keeper =
      ChildProcess::spawn({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                           R"(mount -t tmpfs -o size=4m velmora-test "$1" && echo monte && exec sleep 600)",
                           "sh", mount_point.native()});
  ASSERT_TRUE(keeper) << keeper.error();
  const auto mounted = keeper->read_line(30s);
  ASSERT_TRUE(mounted && *mounted == "monte") << "the tmpfs was not mounted";
  const fs::path disk =
      fs::path("/proc") / std::to_string(keeper->pid()) / "root" / mount_point.relative_path();
  const fs::path game = mount_point / "Velmora";

  // What is left holds the download and about half of one copy.
  const fs::path filler = disk / "remplissage";
  {
    std::ofstream out(filler, std::ios::binary);
    out << std::string(4 * 1024 * 1024 - 900'000, 'x');
    ASSERT_TRUE(out.flush()) << "the filler does not fit";
  }
  std::string log;
  const auto run = [&] {
    HeadlessOptions options;
    options.program = "/usr/bin/nsenter";
    options.arguments = {"--target", std::to_string(keeper->pid()), "--mount", "--",
                         (fs::path(VELMORA_BIN_DIR) / "velmora-headless").native()};
    options.environment = environment({{"VELMORA_INSTALL", game.native()}});
    options.log_file = dir() / ("tmpfs-launcher-" + std::to_string(++update_id_) + ".log");
    auto started = HeadlessProcess::start(std::move(options));
    if (!started) {
      ADD_FAILURE() << started.error();
      return std::string("not started");
    }
    start_update(*started);
    std::string result = outcome(final_progress(*started));
    close_and_wait(*started);
    log = started->log();
    return result;
  };

  EXPECT_EQ(run(), "failed: " + std::string(kDiskFull)) << log;
  const fs::path installed = disk / "Velmora";
  EXPECT_EQ(read_file(installed / ".velmora" / "telechargements" /
                      (release_.sha256.at("game/copie1/gros.bin") + ".part")),
            big)
      << "the disk did not fill during the copies";
  // Under game/ only whole files, each at a listed path; no temporary copy left behind.
  const auto expected = published_files();
  for (const auto& [path, content] : files_under(installed / "game")) {
    const std::string relative = "game/" + path;
    ASSERT_TRUE(expected.contains(relative)) << relative << " is not a listed path";
    EXPECT_EQ(content.size(), expected.at(relative).size()) << relative << " is half written";
    EXPECT_TRUE(content == expected.at(relative)) << relative << " does not hold the published bytes";
  }

  fs::remove(filler);
  EXPECT_EQ(run(), "ready") << log;
  expect_exact(installed);
  keeper->stop();
}

// ---------------------------------------------------------------------------------------------
// A folder the player may not write: the system's own reason, never "the game is open".

enum class Owned { InstallFolder, GameFolder };

struct UnwritableCase {
  const char* name;
  Owned by_root;  // the rest belongs to the player
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnwritableFolderTest : public UpdateFolderTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableFolderTest, FailsWithTheSystemsReason) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "running the launcher as another user needs root";
  }
  const UnwritableCase& c = GetParam();
  publish(many_files(3));
  // The player (nobody) reaches the test's folder, has a home of its own, and owns what the case
  // does not give to root.
  fs::permissions(dir().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path home = dir() / "joueur";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  fs::create_directories(install_dir() / "game");
  if (c.by_root == Owned::GameFolder) {
    ASSERT_EQ(::chown(install_dir().c_str(), kNobody, kNobody), 0);
  }

  HeadlessOptions options;
  options.program = "/usr/bin/setpriv";
  options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                       (fs::path(VELMORA_BIN_DIR) / "velmora-headless").native()};
  options.environment = environment({{"HOME", home.native()},
                                     {"XDG_DATA_HOME", (home / "data").native()},
                                     {"XDG_CONFIG_HOME", (home / "config").native()},
                                     {"XDG_CACHE_HOME", (home / "cache").native()}});
  options.log_file = dir() / "nobody-launcher.log";
  auto started = HeadlessProcess::start(std::move(options));
  ASSERT_TRUE(started) << started.error();
  start_update(*started);
  EXPECT_EQ(outcome(final_progress(*started)), "failed: " + std::string(kPermissionDenied)) << started->log();
  EXPECT_TRUE(fs::is_empty(install_dir() / "game")) << "something was written where the player may not";
  if (c.by_root == Owned::InstallFolder) {
    EXPECT_FALSE(fs::exists(install_dir() / ".velmora"));
  }
  close_and_wait(*started);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableFolderTest,
                         ::testing::Values(UnwritableCase{"install_folder_owned_by_root",
                                                          Owned::InstallFolder},
                                           UnwritableCase{"game_folder_owned_by_root", Owned::GameFolder}),
                         case_name);

}  // namespace
}  // namespace velmora::testing
