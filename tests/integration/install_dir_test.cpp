// Changing the install folder through the real launcher process: what a pick becomes, when the
// installation moves by one rename and when it stays, the settings file and the state afterwards,
// the refusals, and never an update running while the folder changes.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "case_name.h"
#include "common/build_info.h"
#include "eventually.h"
#include "release_builder.h"
#include "support/launcher_fixture.h"
#include "velmora/base/unique_fd.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kUpdateRunning =
    "Dossier d'installation impossible : attendez la fin de la mise à jour.";
constexpr std::string_view kInsideInstallation =
    "Dossier d'installation impossible : choisissez un dossier hors de l'installation actuelle.";
constexpr std::string_view kDefaultProgress =
    R"({"phase":"checking","done":0,"total":0,"filesDone":0,"filesTotal":0,"speed":0,"etaSecs":null,)"
    R"("version":null,"message":null,"launcher":null})";

// A small installation, by path inside the install folder.
const std::map<std::string, std::string> kInstallation = {
    {".velmora/etat.json", R"({"format":1,"files":{}})"},
    {"client.exe", "#!/bin/sh\nexit 0\n"},
    {"game/data/a.bin", "aaaa"},
    {"game/c.txt", "ccc"},
};

std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// Every regular file under `folder` with its content; empty when the folder is missing.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), folder).native()] = read_file(it->path());
    }
  }
  return files;
}

void write_files(const fs::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    fs::create_directories((folder / path).parent_path());
    std::FILE* out = std::fopen((folder / path).c_str(), "wb");
    ASSERT_NE(out, nullptr) << folder / path;
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  }
}

Answer change(const fs::path& folder, bool moved) {
  return ok(fmt::format(R"({{"installDir":{},"moved":{}}})", json_text(folder.native()), moved));
}

std::string settings_text(const fs::path& folder) {
  return "{\n  \"install_dir\": " + json_text(folder.native()) + "\n}";
}

// The writing end of the FIFO the headless picker waits on (VELMORA_HEADLESS_PICK_WAIT): the
// picker is open once the FIFO can be opened for writing, and answers once it is closed again.
class PickerHold {
 public:
  explicit PickerHold(fs::path fifo) : fifo_(std::move(fifo)) {
    EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << fifo_;
  }
  PickerHold(const PickerHold&) = delete;
  PickerHold& operator=(const PickerHold&) = delete;
  ~PickerHold() { release(); }

  [[nodiscard]] const fs::path& fifo() const { return fifo_; }

  // Waits until the picker is open (it has opened the FIFO for reading).
  [[nodiscard]] bool wait_until_open(std::chrono::milliseconds limit = 30s) {
    int error = 0;
    // Without a reader a non-blocking open fails with ENXIO.
    const bool settled = eventually(
        [&] {
          fd_ = UniqueFd(::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
          error = errno;
          return fd_.valid() || error != ENXIO;
        },
        limit);
    if (settled && !fd_.valid()) {
      ADD_FAILURE() << "open " << fifo_ << ": " << std::strerror(error);
    }
    return fd_.valid();
  }

  // The player picks: the picker answers.
  void release() { fd_.reset(); }

 private:
  fs::path fifo_;
  UniqueFd fd_;
};

class InstallDirTest : public LauncherFixture {
 protected:
  bool needs_secret_service() const override { return false; }

  [[nodiscard]] fs::path disks() const { return dir() / "disques"; }
  [[nodiscard]] fs::path settings_folder() const { return dir() / "data" / common::kAppId; }
  [[nodiscard]] fs::path settings_file() const { return settings_folder() / "reglages.json"; }

  // A launcher working in `current` whose picker answers `pick` (cancelled without one).
  [[nodiscard]] std::optional<HeadlessProcess> start_in(const fs::path& current, std::optional<fs::path> pick,
                                                        EnvChanges changes = {}) {
    changes["VELMORA_INSTALL"] = current.native();
    changes["VELMORA_HEADLESS_PICK"] = pick ? std::optional(pick->native()) : std::nullopt;
    return start_launcher(changes);
  }

  // The install folder that `overview` answers.
  [[nodiscard]] std::string current_folder(HeadlessProcess& launcher) {
    const Answer answer = ask(launcher, "overview");
    const auto reply = json::parse(answer.json);
    EXPECT_TRUE(answer.member == "ok" && reply) << answer.json;
    const json::Value* folder = reply ? member(*reply, "installDir") : nullptr;
    return folder != nullptr && folder->type() == json::Value::Type::String ? folder->string() : "<none>";
  }

  // Runs an update to "ready" and waits until its task has cleared the running mark, which comes
  // just after the last event: `play` then stops answering "not up to date".
  void update_to_the_end(HeadlessProcess& launcher) {
    ASSERT_EQ(update_until_done(launcher), "ready") << launcher.log();
    EXPECT_EQ(play_once_ready(launcher), command_error("signedOut", "Connectez-vous d'abord."));
  }

  // The running mark is free again: an update starts (and, with nothing published, fails).
  void expect_update_starts(HeadlessProcess& launcher) {
    EXPECT_TRUE(update_until_done(launcher).starts_with("failed: ")) << launcher.log();
  }
};

// ---------------------------------------------------------------------------------------------
// What a pick becomes, and what moves.

enum class Target { Free, EmptyFolder, File };

enum class Outcome {
  Moved,      // the installation is in the new folder, the old path gone
  Switched,   // the new folder is current, the old one untouched
  Unchanged,  // null: nothing changed
  Inside,     // the error: one folder inside the other
};

struct PickCase {
  const char* name;
  const char* current;  // install folder, under disks()
  bool install_state;   // the installation has its .velmora/etat.json
  const char* pick;     // what the picker answers, under disks(); nullptr: cancelled
  const char* next;     // the new install folder, under disks()
  Target target = Target::Free;
  Outcome outcome = Outcome::Moved;
};

void PrintTo(const PickCase& c, std::ostream* out) {
  *out << c.name;
}

class InstallDirPickTest : public InstallDirTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(InstallDirPickTest, ChangesMovesOrRefuses) {
  const PickCase& c = GetParam();
  const fs::path current = disks() / c.current;
  std::map<std::string, std::string> installed = kInstallation;
  if (!c.install_state) {
    installed.erase(".velmora/etat.json");
  }
  write_files(current, installed);
  const fs::path next = c.next != nullptr ? disks() / c.next : fs::path();
  if (c.target == Target::EmptyFolder) {
    fs::create_directories(next);
  } else if (c.target == Target::File) {
    write_files(next.parent_path(), {{next.filename().native(), "pas un dossier"}});
  }
  auto launcher = start_in(current, c.pick != nullptr ? std::optional(disks() / c.pick) : std::nullopt);
  ASSERT_TRUE(launcher);

  const Answer answer = ask(*launcher, "choose_install_dir");
  const std::string log = launcher->log();
  switch (c.outcome) {
    case Outcome::Moved:
    case Outcome::Switched: {
      const bool moved = c.outcome == Outcome::Moved;
      EXPECT_EQ(answer, change(next, moved)) << log;
      EXPECT_EQ(read_file(settings_file()), settings_text(next));
      EXPECT_EQ(current_folder(*launcher), next.native());
      EXPECT_NE(log.find("dossier d'installation changé"), std::string::npos) << log;
      EXPECT_NE(log.find("dossier=" + json_text(next.native())), std::string::npos) << log;
      EXPECT_NE(log.find(moved ? "moved=true" : "moved=false"), std::string::npos) << log;
      break;
    }
    case Outcome::Unchanged:
      EXPECT_EQ(answer, ok("null")) << log;
      break;
    case Outcome::Inside:
      EXPECT_EQ(answer, command_error("error", kInsideInstallation)) << log;
      break;
  }
  if (c.outcome == Outcome::Moved) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(current)));
    EXPECT_EQ(files_under(next), installed);
  } else {
    EXPECT_EQ(files_under(current), installed) << "the old folder stays untouched";
  }
  if (c.outcome == Outcome::Switched) {
    switch (c.target) {
      case Target::Free:
        EXPECT_FALSE(fs::exists(next));
        break;
      case Target::EmptyFolder:
        EXPECT_TRUE(fs::is_directory(next));
        EXPECT_TRUE(fs::is_empty(next));
        break;
      case Target::File:
        EXPECT_EQ(read_file(next), "pas un dossier");
        break;
    }
  }
  if (c.outcome == Outcome::Unchanged || c.outcome == Outcome::Inside) {
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_EQ(current_folder(*launcher), current.native());
    EXPECT_EQ(log.find("dossier d'installation changé"), std::string::npos) << log;
  }
  expect_update_starts(*launcher);
  close_and_wait(*launcher);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirPickTest,
    ::testing::Values(
        PickCase{"velmora_in_lower_case_is_the_folder_itself", "a/Velmora", true, "b/velmora", "b/velmora"},
        PickCase{"velmora_in_capitals_is_the_folder_itself", "a/Velmora", true, "b/VELMORA", "b/VELMORA"},
        PickCase{"another_name_gets_velmora_appended", "a/Velmora", true, "b", "b/Velmora"},
        PickCase{"missing_parents_are_created", "a/Velmora", true, "b/c/d", "b/c/d/Velmora"},
        PickCase{"letter_case_names_another_folder", "a/Velmora", true, "a/velmora", "a/velmora"},
        PickCase{"a_longer_sibling_name_is_outside", "j/Velmora", true, "j/Velmora2", "j/Velmora2/Velmora"},
        PickCase{"parent_of_a_folder_named_velmora", "a/Velmora", true, "a", "a/Velmora", Target::Free,
                 Outcome::Unchanged},
        PickCase{"parent_with_a_trailing_separator", "a/Velmora", true, "a/", "a/Velmora", Target::Free,
                 Outcome::Unchanged},
        PickCase{"the_same_folder_written_with_extra_separators_and_dots", "a/Velmora", true,
                 "a//./Velmora/./", "a/Velmora", Target::Free, Outcome::Unchanged},
        PickCase{"picker_cancelled", "a/Velmora", true, nullptr, nullptr, Target::Free, Outcome::Unchanged},
        PickCase{"inside_the_installation", "a/Velmora", true, "a/Velmora/game", "a/Velmora/game/Velmora",
                 Target::Free, Outcome::Inside},
        PickCase{"containing_the_installation", "j/Velmora/Velmora", true, "j", "j/Velmora", Target::Free,
                 Outcome::Inside},
        PickCase{"target_is_an_empty_folder", "a/Velmora", true, "b", "b/Velmora", Target::EmptyFolder,
                 Outcome::Switched},
        PickCase{"target_is_a_file", "a/Velmora", true, "b", "b/Velmora", Target::File, Outcome::Switched},
        PickCase{"no_install_state_nothing_to_move", "a/Velmora", false, "b", "b/Velmora", Target::Free,
                 Outcome::Switched}),
    case_name);

// ---------------------------------------------------------------------------------------------
// The state afterwards, and the next update in the new folder.

struct NextUpdateCase {
  const char* name;
  bool target_exists;  // an empty folder stands at the target: nothing moves
};

void PrintTo(const NextUpdateCase& c, std::ostream* out) {
  *out << c.name;
}

class InstallDirNextUpdateTest : public InstallDirTest,
                                 public ::testing::WithParamInterface<NextUpdateCase> {};

TEST_P(InstallDirNextUpdateTest, WorksInTheNewFolderAndTheSettingsKeepIt) {
  const NextUpdateCase& c = GetParam();
  const std::vector<PublishedFile> game = {{"client.exe", "#!/bin/sh\nexit 0\n"},
                                           {"game/data/a.bin", std::string(70'000, 'a')},
                                           {"game/c.txt", "ccc"}};
  const auto release = publish_release(site_root() / "jeu", game);
  ASSERT_TRUE(release) << release.error();
  const fs::path current = disks() / "a" / "Velmora";
  const fs::path next = disks() / "b" / "Velmora";
  if (c.target_exists) {
    fs::create_directories(next);
  }
  auto launcher = start_in(current, disks() / "b");
  ASSERT_TRUE(launcher);
  update_to_the_end(*launcher);
  const auto installed = files_under(current);
  ASSERT_EQ(installed.count("game/c.txt"), 1u);
  ASSERT_EQ(installed.count(".velmora/etat.json"), 1u);

  EXPECT_EQ(ask(*launcher, "choose_install_dir"), change(next, !c.target_exists)) << launcher->log();
  const std::size_t change_line = launcher->seen().size();
  const Answer after = ask(*launcher, "overview");
  for (std::size_t i = change_line; i < launcher->seen().size(); ++i) {
    EXPECT_EQ(launcher->seen()[i].find("\"event\""), std::string::npos) << "no event for the reset";
  }
  EXPECT_EQ(after.member, "ok");
  EXPECT_TRUE(after.json.starts_with(R"({"update":)" + std::string(kDefaultProgress) + R"(,"installDir":)" +
                                     json_text(next.native())))
      << after.json;

  reset_site();
  ASSERT_EQ(update_until_done(*launcher), "ready") << launcher->log();
  auto now_installed = files_under(next);
  // The install state records the files' times, which the copies installed afresh do not share.
  EXPECT_EQ(now_installed.erase(".velmora/etat.json"), 1u);
  auto expected = installed;
  expected.erase(".velmora/etat.json");
  EXPECT_EQ(now_installed, expected);
  std::size_t objects_fetched = 0;
  for (const auto& [path, sha256] : release->sha256) {
    objects_fetched += requests_to("/jeu/objets/" + sha256.substr(0, 2) + "/" + sha256).size();
  }
  if (c.target_exists) {
    EXPECT_EQ(files_under(current), installed) << "the old installation stays where it was";
    EXPECT_EQ(objects_fetched, game.size()) << "the new folder is installed from scratch";
  } else {
    EXPECT_FALSE(fs::exists(current));
    EXPECT_EQ(objects_fetched, 0u) << "the moved files are found in place";
  }
  close_and_wait(*launcher);

  // The next start finds the folder in the settings.
  auto restarted = start_launcher({{"VELMORA_INSTALL", std::nullopt}});
  ASSERT_TRUE(restarted);
  EXPECT_EQ(current_folder(*restarted), next.native());
  close_and_wait(*restarted);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallDirNextUpdateTest,
                         ::testing::Values(NextUpdateCase{"moved", false},
                                           NextUpdateCase{"target_exists_installed_afresh", true}),
                         case_name);

// ---------------------------------------------------------------------------------------------
// Another file system: the rename cannot cross it, nothing is copied.

TEST_F(InstallDirTest, TargetOnAnotherFileSystemSwitchesWithoutMoving) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  if (std::system("unshare --mount --propagation private true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare --mount refused)";
  }
  const fs::path current = disks() / "a" / "Velmora";
  write_files(current, kInstallation);
  const fs::path mount_point = dir() / "autre-disque";
  fs::create_directories(mount_point);
  const fs::path next = mount_point / "Velmora";

  // The launcher runs in a mount namespace of its own, where a fresh tmpfs covers mount_point; the
  // mount ends with the process and the test's own view of mount_point stays the plain folder.
  HeadlessOptions options;
  options.program = "/usr/bin/unshare";
  options.arguments = {"--mount",
                       "--propagation",
                       "private",
                       "/bin/sh",
                       "-c",
                       R"(mount -t tmpfs velmora-test "$1" && exec "$2")",
                       "sh",
                       mount_point.native(),
                       (fs::path(VELMORA_BIN_DIR) / "velmora-headless").native()};
  options.environment =
      environment({{"VELMORA_INSTALL", current.native()}, {"VELMORA_HEADLESS_PICK", mount_point.native()}});
  options.log_file = dir() / "tmpfs-launcher.log";
  auto started = HeadlessProcess::start(std::move(options));
  ASSERT_TRUE(started) << started.error();
  HeadlessProcess& launcher = *started;

  EXPECT_EQ(ask(launcher, "choose_install_dir"), change(next, false)) << launcher.log();
  EXPECT_EQ(files_under(current), kInstallation) << "nothing moved, nothing copied";
  EXPECT_EQ(read_file(settings_file()), settings_text(next));
  EXPECT_EQ(current_folder(launcher), next.native());
  // The launcher makes the new folder on its tmpfs, which this process does not see.
  EXPECT_EQ(ask(launcher, "open_install_dir"), ok("null"));
  EXPECT_TRUE(fs::is_empty(mount_point)) << "the target was not on another file system";
  close_and_wait(launcher);
}

// ---------------------------------------------------------------------------------------------
// Settings that cannot be saved: the game goes back where the launcher still looks for it.

enum class Obstacle {
  SettingsFolderIsAFile,
  SettingsFileIsAFolder,
  PickNotUtf8,  // the settings file cannot hold the new folder's name
  // ... and the settings folder lies inside the install folder: saving makes the old path again,
  // so the game cannot go back.
  PickNotUtf8SettingsInside,
};

struct UnsavableCase {
  const char* name;
  Obstacle obstacle;
};

void PrintTo(const UnsavableCase& c, std::ostream* out) {
  *out << c.name;
}

class InstallDirUnsavableTest : public InstallDirTest, public ::testing::WithParamInterface<UnsavableCase> {};

TEST_P(InstallDirUnsavableTest, LeavesTheGameAndTheSettingsWhereTheyWere) {
  const UnsavableCase& c = GetParam();
  const fs::path current = disks() / "a" / "Velmora";
  write_files(current, kInstallation);
  const bool not_utf8 =
      c.obstacle == Obstacle::PickNotUtf8 || c.obstacle == Obstacle::PickNotUtf8SettingsInside;
  const fs::path pick = disks() / (not_utf8 ? "b\xff" : "b");
  const fs::path next = pick / "Velmora";
  fs::path settings = settings_folder();
  EnvChanges changes;
  // Root ignores access rights, so the settings are made unwritable by what stands in their way.
  switch (c.obstacle) {
    case Obstacle::SettingsFolderIsAFile:
      write_files(settings.parent_path(), {{settings.filename().native(), "pas un dossier"}});
      break;
    case Obstacle::SettingsFileIsAFolder:
      write_files(settings_file(), {{"garde", "x"}});
      break;
    case Obstacle::PickNotUtf8:
      break;
    case Obstacle::PickNotUtf8SettingsInside:
      changes["XDG_DATA_HOME"] = (current / "donnees").native();
      settings = current / "donnees" / common::kAppId;
      break;
  }
  auto launcher = start_in(current, pick, changes);
  ASSERT_TRUE(launcher);

  const Answer answer = ask(*launcher, "choose_install_dir");
  if (not_utf8) {
    EXPECT_EQ(
        answer,
        command_error("error", "Dossier d'installation impossible : path contains invalid UTF-8 characters"));
  } else {
    const std::string prefix = R"({"kind":"error","message":"Dossier d'installation impossible : )";
    EXPECT_EQ(answer.member, "error") << answer.json;
    EXPECT_TRUE(answer.json.starts_with(prefix) && answer.json.size() > prefix.size() + 2) << answer.json;
  }
  const std::string log = launcher->log();
  if (c.obstacle == Obstacle::PickNotUtf8SettingsInside) {
    EXPECT_EQ(files_under(next), kInstallation) << "the game stays whole in the new folder";
    EXPECT_NE(log.find("réglages non enregistrés : le jeu reste dans le nouveau dossier"), std::string::npos)
        << log;
    EXPECT_NE(log.find("path contains invalid UTF-8 characters ; retour impossible : File exists"),
              std::string::npos)
        << log;
  } else {
    EXPECT_EQ(files_under(current), kInstallation) << "the game is back in its folder";
    EXPECT_FALSE(fs::exists(next));
    EXPECT_EQ(log.find("le jeu reste dans le nouveau dossier"), std::string::npos) << log;
  }
  switch (c.obstacle) {
    case Obstacle::SettingsFolderIsAFile:
      EXPECT_EQ(read_file(settings), "pas un dossier");
      break;
    case Obstacle::SettingsFileIsAFolder:
      EXPECT_EQ(files_under(settings_file()), (std::map<std::string, std::string>{{"garde", "x"}}));
      break;
    case Obstacle::PickNotUtf8:
    case Obstacle::PickNotUtf8SettingsInside:
      EXPECT_FALSE(fs::exists(settings / "reglages.json"));
      EXPECT_FALSE(fs::exists(settings / "reglages.json.tmp"));
      break;
  }
  EXPECT_EQ(current_folder(*launcher), current.native());
  EXPECT_EQ(log.find("dossier d'installation changé"), std::string::npos) << log;
  expect_update_starts(*launcher);
  close_and_wait(*launcher);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirUnsavableTest,
    ::testing::Values(UnsavableCase{"settings_folder_is_a_file", Obstacle::SettingsFolderIsAFile},
                      UnsavableCase{"settings_file_is_a_folder", Obstacle::SettingsFileIsAFolder},
                      UnsavableCase{"new_folder_name_not_utf8", Obstacle::PickNotUtf8},
                      UnsavableCase{"game_cannot_go_back_is_logged", Obstacle::PickNotUtf8SettingsInside}),
    case_name);

// ---------------------------------------------------------------------------------------------
// Updates and the change: never both at once.

TEST_F(InstallDirTest, RefusedWithoutOpeningThePickerWhileAnUpdateRuns) {
  const fs::path current = disks() / "a" / "Velmora";
  write_files(current, kInstallation);
  // The release document never comes: the update keeps running.
  ASSERT_TRUE(site().set_faults(R"({"/jeu/version.json": {"stall_head": true}})"));
  PickerHold hold(dir() / "picker");
  auto launcher = start_in(current, disks() / "b", {{"VELMORA_HEADLESS_PICK_WAIT", hold.fifo().native()}});
  ASSERT_TRUE(launcher);

  EXPECT_EQ(ask(*launcher, "update", R"({"full":false})"), ok("null"));
  // An open picker would hold the reply back until the FIFO is written.
  EXPECT_EQ(ask(*launcher, "choose_install_dir"), command_error("error", kUpdateRunning));
  EXPECT_EQ(files_under(current), kInstallation);
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(current_folder(*launcher), current.native());
  close_and_wait(*launcher);
}

// One picker at a time, and nobody waits on it: a second change asked while the picker is open is
// a cancelled pick at once, and other commands are answered meanwhile.
TEST_F(InstallDirTest, ASecondChangeWhileThePickerIsOpenIsCancelledAtOnce) {
  const fs::path current = disks() / "a" / "Velmora";
  const fs::path next = disks() / "b" / "Velmora";
  write_files(current, kInstallation);
  PickerHold hold(dir() / "picker");
  auto launcher = start_in(current, disks() / "b", {{"VELMORA_HEADLESS_PICK_WAIT", hold.fifo().native()}});
  ASSERT_TRUE(launcher);

  launcher->call(1001, "choose_install_dir");
  ASSERT_TRUE(hold.wait_until_open()) << launcher->log();
  EXPECT_EQ(ask(*launcher, "choose_install_dir"), ok("null"));
  // The site publishes no news here: answered all the same.
  EXPECT_EQ(ask(*launcher, "news").member, "error");
  EXPECT_EQ(files_under(current), kInstallation);
  hold.release();
  const auto reply = launcher->reply(1001);
  ASSERT_TRUE(reply) << launcher->log();
  EXPECT_EQ(launcher->seen().back(),
            R"({"id":1001,"ok":{"installDir":)" + json_text(next.native()) + R"(,"moved":true}})");
  EXPECT_EQ(files_under(next), kInstallation);
  close_and_wait(*launcher);
}

struct PickerOpenCase {
  const char* name;
  bool update_still_running;  // when the picker answers; else it has ended
};

void PrintTo(const PickerOpenCase& c, std::ostream* out) {
  *out << c.name;
}

class InstallDirPickerOpenTest : public InstallDirTest,
                                 public ::testing::WithParamInterface<PickerOpenCase> {};

TEST_P(InstallDirPickerOpenTest, AnUpdateStartedMeanwhileOrTheChangeNeverBoth) {
  const PickerOpenCase& c = GetParam();
  const fs::path current = disks() / "a" / "Velmora";
  const fs::path next = disks() / "b" / "Velmora";
  write_files(current, kInstallation);
  ASSERT_TRUE(
      publish_release(site_root() / "jeu", {{"client.exe", "#!/bin/sh\nexit 0\n"}, {"game/d.txt", "ddd"}}));
  if (c.update_still_running) {
    ASSERT_TRUE(site().set_faults(R"({"/jeu/version.json": {"stall_head": true}})"));
  }
  PickerHold hold(dir() / "picker");
  auto launcher = start_in(current, disks() / "b", {{"VELMORA_HEADLESS_PICK_WAIT", hold.fifo().native()}});
  ASSERT_TRUE(launcher);

  launcher->call(1001, "choose_install_dir");
  ASSERT_TRUE(hold.wait_until_open()) << launcher->log();
  if (c.update_still_running) {
    launcher->call(1002, "update", R"({"full":false})");
    // Its first report: the update task runs.
    bool reported = false;
    while (const auto line = launcher->next()) {
      if (const json::Value* event = member(*line, "event"); event != nullptr) {
        reported = true;
        break;
      }
    }
    ASSERT_TRUE(reported) << launcher->log();
  } else {
    update_to_the_end(*launcher);
  }
  const auto installed = files_under(current);
  hold.release();
  const auto reply = launcher->reply(1001);
  ASSERT_TRUE(reply) << launcher->log();
  const std::string& line = launcher->seen().back();

  if (c.update_still_running) {
    EXPECT_EQ(line, R"({"id":1001,"error":{"kind":"error","message":)" + json_text(kUpdateRunning) + "}}");
    EXPECT_EQ(files_under(current), installed);
    EXPECT_FALSE(fs::exists(next));
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_EQ(current_folder(*launcher), current.native());
  } else {
    EXPECT_EQ(line, R"({"id":1001,"ok":{"installDir":)" + json_text(next.native()) + R"(,"moved":true}})");
    EXPECT_EQ(files_under(next), installed);
    EXPECT_EQ(installed.count("game/d.txt"), 1u) << "the update ran before the change";
    EXPECT_EQ(current_folder(*launcher), next.native());
  }
  close_and_wait(*launcher);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallDirPickerOpenTest,
                         ::testing::Values(PickerOpenCase{"update_still_running_refuses_the_change", true},
                                           PickerOpenCase{"update_ended_lets_the_change_go_on", false}),
                         case_name);

}  // namespace
}  // namespace velmora::testing
