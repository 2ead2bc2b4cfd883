// The install folder as players' machines hand it to the update: two launchers updating it at once,
// a folder change or a rename meanwhile, a release published while a launcher waits, a launcher
// killed while it updates or copies, a disk that fills while a duplicated file is copied, odd
// entries at the lock's path, and a folder the player may not write. Real velmora-headless
// processes against the fixture site.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "common/build_info.h"
#include "eventually.h"
#include "lock_probe.h"
#include "planted_file.h"
#include "random_bytes.h"
#include "release_builder.h"
#include "support/launcher_fixture.h"
#include "velmora/base/unique_fd.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kFolderBusy =
    "Dossier d'installation impossible : attendez la fin de la mise à jour.";
constexpr std::string_view kDiskFull = "Espace disque insuffisant pour installer le jeu.";
constexpr std::string_view kPermissionDenied =
    "Écriture dans le dossier du jeu impossible : Permission denied";
constexpr uid_t kNobody = 65534;

// Every entry under `folder` whose name ends with ".copie", whatever its kind, by relative path.
std::vector<std::string> copies_under(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().native().ends_with(".copie")) {
      found.push_back(it->path().lexically_relative(folder).native());
    }
  }
  return found;
}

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

// What an exact installation of `release`, made of `files`, holds, the launcher's own files aside.
std::map<std::string, std::string> installation_of(const std::vector<PublishedFile>& files,
                                                   const PublishedRelease& release) {
  std::map<std::string, std::string> expected;
  for (const PublishedFile& file : files) {
    expected[file.path] = file.content;
  }
  expected["game/paquet.json"] = release.manifest;
  return expected;
}

class UpdateFolderTest : public LauncherFixture {
 protected:
  bool needs_secret_service() const override { return false; }

  fs::path lock_file() const { return install_dir() / ".velmora" / "verrou"; }
  fs::path state_file() const { return install_dir() / ".velmora" / "etat.json"; }

  void publish(std::vector<PublishedFile> files, const ReleaseOptions& options = {}) {
    auto published = publish_release(site_root() / "jeu", files, options);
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
  void start_check(HeadlessProcess& launcher) { launcher.call(++update_id_, "update", R"({"full":true})"); }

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
  std::map<std::string, std::string> published_files() const { return installation_of(files_, release_); }

  // The folder holds the release exactly, and its install state records every file as published.
  void expect_exact(const fs::path& folder) { expect_exact(folder, published_files()); }
  void expect_exact(const fs::path& folder, const std::map<std::string, std::string>& published) {
    auto found = files_under(folder);
    EXPECT_EQ(found.erase(".velmora/verrou"), 1u);
    const std::string state = found[".velmora/etat.json"];
    found.erase(".velmora/etat.json");
    EXPECT_EQ(found, published);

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
    for (const auto& [path, content] : published) {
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
  EXPECT_EQ(requests_to("/jeu/version.json").size(), 3u) << "once by the first, twice by the one that waited";

  close_and_wait(*first);
  close_and_wait(*second);
}

// A launcher that waited installs what the site publishes once the folder is its own, not what it
// read before it waited.
TEST_F(UpdateFolderTest, ReleasePublishedWhileALauncherWaitsIsTheOneItInstalls) {
  publish(many_files(40));
  hold_object(files_[1].path);
  auto first = start_launcher();
  auto second = start_launcher();
  ASSERT_TRUE(first && second);
  start_update(*first);
  ASSERT_TRUE(eventually([&] { return requests_to(object_path(files_[1].path)).size() == 1; }, 60s))
      << first->log();
  start_update(*second);
  ASSERT_TRUE(eventually([&] { return waits_for_lock(second->pid(), lock_file()); }, 30s)) << second->log();

  // Release 2: files changed, gone and new.
  std::vector<PublishedFile> second_release = many_files(30);
  for (std::size_t i = 1; i < second_release.size(); i += 3) {
    second_release[i].content = random_bytes(2'000 + i, static_cast<unsigned>(1'000 + i));
  }
  second_release.push_back({"game/nouveau/ajout.bin", random_bytes(5'000, 77)});
  ReleaseOptions options;
  options.version = "2.0.0";
  publish(std::move(second_release), options);
  const auto released = site().release_held();
  ASSERT_TRUE(released) << released.error();

  const json::Value first_end = final_progress(*first);
  const json::Value second_end = final_progress(*second);
  EXPECT_EQ(outcome(first_end), "ready") << first->log();
  EXPECT_EQ(text_of(member(first_end, "version")), "1.0.0");
  EXPECT_EQ(outcome(second_end), "ready") << second->log();
  EXPECT_EQ(text_of(member(second_end, "version")), "2.0.0") << second->log();
  expect_exact(install_dir());
  close_and_wait(*first);
  close_and_wait(*second);

  // The next run finds release 2 installed: nothing is retired, nothing fetched.
  reset_site();
  auto next = start_launcher();
  ASSERT_TRUE(next);
  start_update(*next);
  const json::Value next_end = final_progress(*next);
  EXPECT_EQ(outcome(next_end), "ready") << next->log();
  EXPECT_EQ(number_of(member(next_end, "filesTotal")), "0");
  EXPECT_EQ(next->log().find("fichiers retirés supprimés"), std::string::npos) << next->log();
  expect_exact(install_dir());
  close_and_wait(*next);
}

// ---------------------------------------------------------------------------------------------
// The folder changed or renamed while launchers update it: never two updates in one folder.

// A third launcher (a second window without a session bus, or velmora-headless) asks to move the
// folder while one launcher updates it and another waits: refused until both are done.
TEST_F(UpdateFolderTest, FolderChangeWaitsForTheUpdatesOfOtherLaunchers) {
  publish(many_files(100));
  hold_object(files_[1].path);
  const fs::path elsewhere = dir() / "ailleurs";
  const fs::path moved_to = elsewhere / "Velmora";
  const fs::path settings = dir() / "data" / common::kAppId / "reglages.json";
  auto first = start_launcher();
  auto second = start_launcher();
  auto changer = start_launcher({{"VELMORA_HEADLESS_PICK", elsewhere.native()}});
  ASSERT_TRUE(first && second && changer);

  start_update(*first);
  ASSERT_TRUE(eventually([&] { return requests_to(object_path(files_[1].path)).size() == 1; }, 60s))
      << first->log();
  EXPECT_EQ(ask(*changer, "choose_install_dir"), command_error("error", kFolderBusy)) << changer->log();
  start_update(*second);
  ASSERT_TRUE(eventually([&] { return waits_for_lock(second->pid(), lock_file()); }, 30s)) << second->log();
  EXPECT_EQ(ask(*changer, "choose_install_dir"), command_error("error", kFolderBusy)) << changer->log();
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_TRUE(lock_held(lock_file())) << "the first launcher lost the folder";
  EXPECT_TRUE(waits_for_lock(second->pid(), lock_file())) << "the second launcher waits elsewhere";
  const auto released = site().release_held();
  ASSERT_TRUE(released) << released.error();

  EXPECT_EQ(outcome(final_progress(*first)), "ready") << first->log();
  const json::Value second_end = final_progress(*second);
  EXPECT_EQ(outcome(second_end), "ready") << second->log();
  EXPECT_EQ(number_of(member(second_end, "filesTotal")), "0") << "the second one found work left";
  expect_exact(install_dir());
  close_and_wait(*first);
  close_and_wait(*second);

  // Nobody updates the folder any more: the change goes on, and moves it.
  const Answer changed = ask(*changer, "choose_install_dir");
  EXPECT_EQ(changed, ok(fmt::format(R"({{"installDir":"{}","moved":true}})", moved_to.native())))
      << changer->log();
  EXPECT_FALSE(fs::exists(install_dir()));
  expect_exact(moved_to);
  close_and_wait(*changer);
}

// The folder renamed by a program that does not ask for the lock (a file manager, a launcher of
// before) while one launcher updates it and another waits for it; then a new launcher starts on
// the folder's path with another release. The waiting launcher's lock went with the folder: it
// must wait for the new one at the path, and install its own release there only afterwards.
TEST_F(UpdateFolderTest, ALauncherWhoseFolderMovedWaitsForTheOneNowAtItsPath) {
  const std::vector<PublishedFile> first_files = many_files(60);
  std::vector<PublishedFile> other_files = many_files(40);
  for (PublishedFile& file : other_files) {
    file.content += "-2";
  }
  const auto first_release = publish_release(site_root() / "jeu", first_files);
  const auto waiting_release = publish_release(site_root() / "jeu-attente", first_files);
  ReleaseOptions options;
  options.version = "2.0.0";
  const auto other_release = publish_release(site_root() / "jeu-autre", other_files, options);
  ASSERT_TRUE(first_release && waiting_release && other_release);
  const auto object_of = [](const std::string& base, const PublishedRelease& release,
                            const std::string& path) {
    const std::string& sha256 = release.sha256.at(path);
    return base + "/objets/" + sha256.substr(0, 2) + "/" + sha256;
  };
  const std::string held_first = object_of("/jeu", *first_release, first_files[1].path);
  const std::string held_other = object_of("/jeu-autre", *other_release, other_files[2].path);
  ASSERT_TRUE(site().set_faults(fmt::format(
      R"({{"{}":{{"hold":true,"times":1}},"{}":{{"hold":true,"times":1}}}})", held_first, held_other)));
  const auto objects_of_waiting = [&] {
    std::size_t count = 0;
    const auto requests = site().requests();
    for (const LoggedRequest& request : requests.value_or(std::vector<LoggedRequest>{})) {
      if (request.path.starts_with("/jeu-attente/objets/")) {
        ++count;
      }
    }
    return count;
  };

  auto first = start_launcher();
  auto waiting = start_launcher({{"VELMORA_JEU", site().url("/jeu-attente")}});
  ASSERT_TRUE(first && waiting);
  start_update(*first);
  ASSERT_TRUE(eventually([&] { return requests_to(held_first).size() == 1; }, 60s)) << first->log();
  start_update(*waiting);
  ASSERT_TRUE(eventually([&] { return waits_for_lock(waiting->pid(), lock_file()); }, 30s)) << waiting->log();

  fs::rename(install_dir(), dir() / "deplace");
  auto newcomer = start_launcher({{"VELMORA_JEU", site().url("/jeu-autre")}});
  ASSERT_TRUE(newcomer);
  start_update(*newcomer);
  ASSERT_TRUE(eventually([&] { return requests_to(held_other).size() == 1; }, 60s)) << newcomer->log();
  ASSERT_TRUE(lock_held(lock_file())) << "the newcomer does not hold the folder at the path";

  // The holder of the moved folder goes: the waiting launcher comes back to the path and waits.
  first->kill();
  ASSERT_TRUE(eventually([&] { return waits_for_lock(waiting->pid(), lock_file()); }, 30s))
      << "the waiting launcher does not wait for the newcomer\n"
      << waiting->log();
  EXPECT_EQ(objects_of_waiting(), 0u) << "the waiting launcher downloads beside the newcomer";

  const auto released = site().release_held();
  ASSERT_TRUE(released) << released.error();
  const json::Value newcomer_end = final_progress(*newcomer);
  EXPECT_EQ(outcome(newcomer_end), "ready") << newcomer->log();
  EXPECT_EQ(text_of(member(newcomer_end, "version")), "2.0.0");
  const json::Value waiting_end = final_progress(*waiting);
  EXPECT_EQ(outcome(waiting_end), "ready") << waiting->log();
  EXPECT_EQ(text_of(member(waiting_end, "version")), "1.0.0");
  EXPECT_EQ(requests_to("/jeu-attente/version.json").size(), 2u) << "read again once the folder was its own";
  expect_exact(install_dir(), installation_of(first_files, *waiting_release));
  close_and_wait(*newcomer);
  close_and_wait(*waiting);
}

// ---------------------------------------------------------------------------------------------
// Whatever stands at the lock's path, the update takes the folder.

struct OddLockCase {
  const char* name;
  // Plants it at `path`; `outside` is a file outside the install folder that a link may name.
  std::function<void(const fs::path& path, const fs::path& outside)> plant;
};

void PrintTo(const OddLockCase& c, std::ostream* out) {
  *out << c.name;
}

class OddLockEntryTest : public UpdateFolderTest, public ::testing::WithParamInterface<OddLockCase> {};

TEST_P(OddLockEntryTest, IsReplacedAndEveryRunEndsReady) {
  publish(many_files(5));
  const fs::path outside = dir().write("ailleurs/garde.txt", "à garder");
  fs::create_directories(lock_file().parent_path());
  GetParam().plant(lock_file(), outside);

  for (int run = 0; run < 2; ++run) {
    auto launcher = start_launcher();
    ASSERT_TRUE(launcher);
    start_update(*launcher);
    EXPECT_EQ(outcome(final_progress(*launcher)), "ready") << launcher->log();
    close_and_wait(*launcher);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_file())));
    expect_exact(install_dir());
  }
  EXPECT_EQ(read_file(outside), "à garder");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OddLockEntryTest,
    ::testing::Values(
        OddLockCase{"folder",
                    [](const fs::path& path, const fs::path& outside) {
                      fs::create_directories(path / "dedans");
                      std::ofstream(path / "dedans" / "fichier") << "x";
                      fs::create_symlink(outside, path / "lien");
                    }},
        OddLockCase{"dangling_link", [](const fs::path& path,
                                        const fs::path&) { fs::create_symlink("/nulle/part/verrou", path); }},
        OddLockCase{"link_to_a_file",
                    [](const fs::path& path, const fs::path& outside) { fs::create_symlink(outside, path); }},
        OddLockCase{"socket", [](const fs::path& path, const fs::path&) { bind_socket(path); }},
        OddLockCase{"fifo", [](const fs::path& path,
                               const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }}),
    case_name);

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
// A launcher closed or killed while it copies a duplicated file: the next run leaves no copy.

enum class Ending { Closed, Killed };

struct CopyEndingCase {
  const char* name;
  Ending ending;
};

void PrintTo(const CopyEndingCase& c, std::ostream* out) {
  *out << c.name;
}

class CopyCutShortTest : public UpdateFolderTest, public ::testing::WithParamInterface<CopyEndingCase> {};

// The launcher's flush of a copy's temporary file never returns (held_copy/held_copy.cpp): the copy
// is whole but not yet in place when the launcher ends, in every run. The site then publishes a
// release whose files are no longer the same, so that no later copy is made to the same place.
TEST_P(CopyCutShortTest, TheNextRunAndAFullCheckLeaveNoCopy) {
  const std::string shared = random_bytes(300'000, 11);
  std::vector<PublishedFile> files = many_files(10);
  files.push_back({"game/un/double.bin", shared});
  files.push_back({"game/deux/double.bin", shared});
  files.push_back({"game/trois/double.bin", shared});
  publish(files);

  // The sanitizers' runtime must come first among the libraries, unless told not to mind.
  auto held = start_launcher({{"LD_PRELOAD", (fs::path(VELMORA_BIN_DIR) / "velmora-held-copy.so").native()},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  ASSERT_TRUE(held);
  start_update(*held);
  std::vector<std::string> cut_short;
  ASSERT_TRUE(eventually(
      [&] {
        cut_short = copies_under(install_dir());
        std::error_code error;
        return cut_short.size() == 1 &&
               fs::file_size(install_dir() / cut_short.front(), error) == shared.size();
      },
      60s))
      << "the copy never reached its flush\n"
      << held->log();
  if (GetParam().ending == Ending::Closed) {
    close_and_wait(*held);
  } else {
    held->kill();
  }
  ASSERT_EQ(copies_under(install_dir()), cut_short) << "the launcher did not end during the copy";

  for (std::size_t i = files.size() - 3; i < files.size(); ++i) {
    files[i].content = random_bytes(100'000 + i, static_cast<unsigned>(i));
  }
  ReleaseOptions options;
  options.version = "2.0.0";
  publish(std::move(files), options);
  auto next = start_launcher();
  ASSERT_TRUE(next);
  start_update(*next);
  EXPECT_EQ(outcome(final_progress(*next)), "ready") << next->log();
  EXPECT_EQ(copies_under(install_dir()), std::vector<std::string>{});
  expect_exact(install_dir());
  start_check(*next);
  EXPECT_EQ(outcome(final_progress(*next)), "ready") << next->log();
  EXPECT_EQ(copies_under(install_dir()), std::vector<std::string>{});
  expect_exact(install_dir());
  close_and_wait(*next);
}

INSTANTIATE_TEST_SUITE_P(Endings, CopyCutShortTest,
                         ::testing::Values(CopyEndingCase{"launcher_closed", Ending::Closed},
                                           CopyEndingCase{"launcher_killed", Ending::Killed}),
                         case_name);

// The copies that launchers before this one left beside the targets (.<name>.copie). They go in
// the first run after one that did not end well, and in a full check; a player's own dot files,
// and names not of that form, stay.
enum class Sweep { AfterAnInterruptedRun, FullCheck };

struct OldCopyCase {
  const char* name;
  Sweep sweep;
};

void PrintTo(const OldCopyCase& c, std::ostream* out) {
  *out << c.name;
}

class OldCopyLeftoverTest : public UpdateFolderTest, public ::testing::WithParamInterface<OldCopyCase> {};

TEST_P(OldCopyLeftoverTest, GoesAndNothingElseDoes) {
  const std::string shared = random_bytes(50'000, 12);
  std::vector<PublishedFile> files = many_files(20);
  files.push_back({"game/un/double.bin", shared});
  files.push_back({"game/deux/double.bin", shared});
  publish(std::move(files));
  {
    auto first = start_launcher();
    ASSERT_TRUE(first);
    start_update(*first);
    ASSERT_EQ(outcome(final_progress(*first)), "ready") << first->log();
    close_and_wait(*first);
  }
  const std::map<std::string, std::string> left = {
      {".client.exe.copie", "#!/bin/sh\n"},
      {"game/un/.double.bin.copie", shared.substr(0, 20'000)},
      {"game/donnees/0/.f3.bin.copie", "moitié"},
  };
  const std::map<std::string, std::string> kept = {
      {".notes", "du joueur"},
      {"game/un/.double.bin.copie.garde", "du joueur"},
      {"game/donnees/0/.inconnu.bin.copie", "beside no listed file"},
  };
  for (const auto& [path, content] : left) {
    dir().write(fs::path("installation") / path, content);
  }
  for (const auto& [path, content] : kept) {
    dir().write(fs::path("installation") / path, content);
  }
  if (GetParam().sweep == Sweep::AfterAnInterruptedRun) {
    // What a run that ended during its downloads leaves: the download folder and a partial file.
    dir().write(fs::path("installation/.velmora/telechargements") / (std::string(64, 'e') + ".part"), "part");
  }

  auto next = start_launcher();
  ASSERT_TRUE(next);
  if (GetParam().sweep == Sweep::FullCheck) {
    start_check(*next);
  } else {
    start_update(*next);
  }
  EXPECT_EQ(outcome(final_progress(*next)), "ready") << next->log();
  close_and_wait(*next);
  EXPECT_EQ(copies_under(install_dir()), std::vector<std::string>{"game/donnees/0/.inconnu.bin.copie"});
  for (const auto& [path, content] : kept) {
    EXPECT_EQ(read_file(install_dir() / path), content) << path;
    fs::remove(install_dir() / path);
  }
  expect_exact(install_dir());
}

INSTANTIATE_TEST_SUITE_P(Sweeps, OldCopyLeftoverTest,
                         ::testing::Values(OldCopyCase{"after_an_interrupted_run",
                                                       Sweep::AfterAnInterruptedRun},
                                           OldCopyCase{"full_check", Sweep::FullCheck}),
                         case_name);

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

  auto started = start_launcher_as(kNobody, home);
  ASSERT_TRUE(started);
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
