// Files that are not what they seem, met by the real process: a settings file or an install state
// that is a FIFO, a link to /dev/zero, far too long, or a folder, and a settings file naming a
// folder with a NUL in it, a partial download with a second name. Start-up answers, the update ends
// ready, the default folder applies.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "nginx_server.h"
#include "planted_file.h"
#include "random_bytes.h"
#include "release_builder.h"
#include "support/headless_process.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// As the launcher caps them: the settings file and the install state.
constexpr std::uint64_t kSettingsCap = 64 * 1024;
constexpr std::uint64_t kStateCap = 128 * 1024 * 1024;

class PlantedFilesTest : public ::testing::Test {
 protected:
  fs::path settings_file() const { return dir_ / "data" / "fr.velmora.lanceur" / "reglages.json"; }
  fs::path default_install_dir() const { return dir_ / ".local" / "share" / "Velmora"; }

  // No VELMORA_INSTALL: the settings file, then HOME, decide the install folder.
  HeadlessProcess start(const std::string& game_base = "http://127.0.0.1:9") {
    HeadlessOptions o;
    o.log_file = dir_ / "stderr.log";
    o.environment = {
        {"XDG_DATA_HOME", (dir_ / "data").native()},
        {"HOME", dir_.path().native()},
        {"LOCALAPPDATA", std::nullopt},
        {"VELMORA_INSTALL", std::nullopt},
        {"VELMORA_SITE", "http://127.0.0.1:9"},
        {"VELMORA_API", std::nullopt},
        {"VELMORA_JEU", game_base},
        {"NO_COLOR", "1"},
        {"VELMORA_HEADLESS_START", std::nullopt},
    };
    auto process = HeadlessProcess::start(o);
    if (!process) {
      ADD_FAILURE() << process.error();
      std::abort();
    }
    return std::move(*process);
  }

  std::string install_dir_of_overview(HeadlessProcess& launcher) {
    launcher.call(1, "overview");
    const auto reply = launcher.reply(1, 30s);
    if (!reply || member(*reply, "ok") == nullptr) {
      return "<no answer>";
    }
    return member(*member(*reply, "ok"), "installDir")->string();
  }

  // Runs an update and reads its events up to the last one: "ready", or "failed: <message>".
  std::string update_until_done(HeadlessProcess& launcher) {
    launcher.call(2, "update", R"({"full":false})");
    while (auto line = launcher.next(60s)) {
      const json::Value* payload = member(*line, "payload");
      if (payload == nullptr) {
        continue;
      }
      const std::string phase = member(*payload, "phase")->string();
      if (phase == "ready") {
        return phase;
      }
      if (phase == "failed") {
        return "failed: " + member(*payload, "message")->string();
      }
    }
    return "<no end>";
  }

  TempDir dir_;
};

class PlantedSettingsTest : public PlantedFilesTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedSettingsTest, StartUpAnswersWithTheDefaultFolder) {
  plant(settings_file(), GetParam().kind, kSettingsCap);
  auto launcher = start();
  EXPECT_EQ(install_dir_of_overview(launcher), default_install_dir().native());
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedSettingsTest, ::testing::ValuesIn(kPlantedCases), case_name);

TEST_F(PlantedFilesTest, AnInstallFolderWithANulIsNoSettings) {
  fs::create_directories(settings_file().parent_path());
  dir_.write(fs::relative(settings_file(), dir_.path()), R"({"install_dir": "a\u0000b"})");
  auto launcher = start();
  EXPECT_EQ(install_dir_of_overview(launcher), default_install_dir().native());
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

class PlantedStateTest : public PlantedFilesTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedStateTest, TheUpdateEndsReadyWithAStateFileOfItsOwn) {
  TempDir site;
  ASSERT_TRUE(publish_release(site / "jeu", {{"client.exe", "#!/bin/sh\nexit 0\n"}, {"game/a.txt", "aaa"}}));
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  plant(default_install_dir() / ".velmora" / "etat.json", GetParam().kind, kStateCap);
  auto launcher = start(nginx->http_url("/jeu"));
  EXPECT_EQ(update_until_done(launcher), "ready");
  EXPECT_EQ(read_file(default_install_dir() / "game" / "a.txt"), "aaa");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(default_install_dir() / ".velmora" / "etat.json")));
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedStateTest, ::testing::ValuesIn(kPlantedCases), case_name);

// A partial download that is also a file elsewhere (a second name of it) is not resumed: that file
// keeps its bytes and the object is downloaded afresh.
TEST_F(PlantedFilesTest, APartialFileWithASecondNameIsDownloadedAfresh) {
  const std::string object = random_bytes(300'000, 24);
  TempDir site;
  auto release =
      publish_release(site / "jeu", {{"client.exe", "#!/bin/sh\nexit 0\n"}, {"game/a.bin", object}});
  ASSERT_TRUE(release) << release.error();
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  // The start of the very object, so that a resume would carry on writing into it.
  const std::string outside = object.substr(0, 100'000);
  const fs::path other = dir_.write("ailleurs/sauvegarde.bin", outside);
  const fs::path part =
      default_install_dir() / ".velmora" / "telechargements" / (release->sha256.at("game/a.bin") + ".part");
  fs::create_directories(part.parent_path());
  fs::create_hard_link(other, part);

  auto launcher = start(nginx->http_url("/jeu"));
  EXPECT_EQ(update_until_done(launcher), "ready");
  EXPECT_EQ(read_file(other), outside);
  EXPECT_EQ(read_file(default_install_dir() / "game" / "a.bin"), object);
  EXPECT_EQ(fs::hard_link_count(default_install_dir() / "game" / "a.bin"), 1U);
  EXPECT_FALSE(fs::exists(default_install_dir() / ".velmora" / "telechargements"));
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

}  // namespace
}  // namespace velmora::testing
