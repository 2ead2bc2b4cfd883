/*
 * Tests startup steps: reading base addresses and the install folder from environment variables,
 * reading and saving the settings file, naming the install folder, and the update leftovers beside
 * the executable. ScopedEnv sets or unsets a variable for one scope, and TempDir gives each check
 * a fresh folder. The Setup tests drive setup through FakeApplication and inspect the
 * LauncherState it hands to manage. The last test runs the whole start through a shell that leaves
 * a task reading the state after run() has returned.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "case_name.h"
#include "core/base_addresses.h"
#include "core/launcher_state.h"
#include "core/settings_file.h"
#include "fake_application.h"
#include "planted_file.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "update/path_with_suffix.h"
#include "update/relaunch.h"
#include "velmora/base/runtime.h"

namespace velmora::testing {
namespace {

using namespace common;
using namespace core;

// An absent optional means the variable is unset. An empty refusal means the read must succeed
// with the three expected addresses.
struct AddressCase {
  const char* name;
  std::optional<std::string> site, api, jeu;
  // Expected outcome: the three addresses, or the refusal text.
  std::string expected_site, expected_api, expected_game, refusal;
};

class BaseAddressReading : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BaseAddressReading, FollowsTheVariablesInOrder) {
  const auto& c = GetParam();
  ScopedEnv site("VELMORA_SITE", c.site), api("VELMORA_API", c.api), jeu("VELMORA_JEU", c.jeu);
  // The built-in base ends with a slash that the expected addresses lack, so trailing slashes are
  // dropped from the default too.
  const auto read = read_base_addresses("https://builtin.example/");
  if (!c.refusal.empty()) {
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().tag(), CommandError::Tag::InvalidSettings);
    // The refusal text is prefixed with the sentence that CommandError::invalid_settings adds.
    EXPECT_EQ(read.error().message(), "Réglages du lanceur invalides : " + c.refusal);
    return;
  }
  ASSERT_TRUE(read) << c.name << ": " << read.error().message();
  EXPECT_EQ(read->site, c.expected_site) << c.name;
  EXPECT_EQ(read->api, c.expected_api) << c.name;
  EXPECT_EQ(read->game, c.expected_game) << c.name;
}

// An empty or non-UTF-8 site counts as unset, but blanks alone are refused. Surrounding blanks and
// trailing slashes are cut, and the api falls back to the site, while the game base falls back to
// the site plus "/jeu". The site is checked first, and every refusal, even for the api or the game
// base, reads "adresse du site invalide". A scheme in capitals is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseAddressReading,
    ::testing::Values(
        AddressCase{"nothing set", std::nullopt, std::nullopt, std::nullopt, "https://builtin.example",
                    "https://builtin.example", "https://builtin.example/jeu", ""},
        AddressCase{"empty site is unset", "", std::nullopt, std::nullopt, "https://builtin.example",
                    "https://builtin.example", "https://builtin.example/jeu", ""},
        AddressCase{"blanks and slashes dropped", "  https://site.example// \t", std::nullopt, std::nullopt,
                    "https://site.example", "https://site.example", "https://site.example/jeu", ""},
        AddressCase{"all three", "http://a.example", "https://b.example/", "https://c.example/objets/",
                    "http://a.example", "https://b.example", "https://c.example/objets", ""},
        AddressCase{"non-UTF-8 site is unset", "\xff\xfe", std::nullopt, std::nullopt,
                    "https://builtin.example", "https://builtin.example", "https://builtin.example/jeu", ""},
        AddressCase{"blank site refused", "   ", std::nullopt, std::nullopt, "", "", "",
                    "adresse du site invalide : "},
        AddressCase{"bad site wins over the rest", " ftp://x/ ", "nope", "nope", "", "", "",
                    "adresse du site invalide : ftp://x"},
        AddressCase{"bad api", "https://a.example", "a.example", std::nullopt, "", "", "",
                    "adresse du site invalide : a.example"},
        AddressCase{"bad game base", "https://a.example", std::nullopt, "HTTPS://c.example", "", "", "",
                    "adresse du site invalide : HTTPS://c.example"}),
    case_name);

// VELMORA_INSTALL wins when non-empty, then the settings path, then LOCALAPPDATA, HOME plus
// ".local/share", and finally TMPDIR, each joined with the fixed folder name.
TEST(InstallFolder, ResolvesInOrderVariableSettingsLocalAppDataHomeTemp) {
  const Settings with_path{"/from/settings"};
  const Settings empty_path{""};
  const Settings none{};
  {
    ScopedEnv install("VELMORA_INSTALL", "/from/env"), local("LOCALAPPDATA", "/local");
    EXPECT_EQ(resolve_install_dir(with_path), "/from/env");
  }
  {
    // An empty VELMORA_INSTALL counts as unset, unlike an empty LOCALAPPDATA below.
    ScopedEnv install("VELMORA_INSTALL", ""), local("LOCALAPPDATA", "/local");
    EXPECT_EQ(resolve_install_dir(with_path), "/from/settings");
    // A settings path that is present but empty is returned as it is, without falling through to
    // LOCALAPPDATA.
    EXPECT_EQ(resolve_install_dir(empty_path), "");
    EXPECT_EQ(resolve_install_dir(none), "/local/Velmora");
  }
  {
    ScopedEnv install("VELMORA_INSTALL", std::nullopt), local("LOCALAPPDATA", ""), home("HOME", "/home/p");
    // Joining the name onto an empty LOCALAPPDATA leaves just the relative folder name, and HOME
    // is never reached.
    EXPECT_EQ(resolve_install_dir(none), "Velmora") << "an empty LOCALAPPDATA still counts";
  }
  {
    ScopedEnv install("VELMORA_INSTALL", std::nullopt), local("LOCALAPPDATA", std::nullopt),
        home("HOME", "/home/p");
    EXPECT_EQ(resolve_install_dir(none), "/home/p/.local/share/Velmora");
  }
  {
    ScopedEnv install("VELMORA_INSTALL", std::nullopt), local("LOCALAPPDATA", std::nullopt),
        home("HOME", std::nullopt), tmp("TMPDIR", "/scratch");
    EXPECT_EQ(resolve_install_dir(none), "/scratch/Velmora");
  }
}

// Only an object with a string install_dir, or an array holding exactly one string, gives a
// folder. Duplicates, wrong types, trailing text, a truncated file, a leading byte-order mark and
// a NUL anywhere in the path all read as no settings, as does a missing file.
TEST(SettingsFile, ReadsWhatItCanAndTreatsEverythingElseAsNoSettings) {
  const struct {
    std::string text;
    std::optional<std::string> install_dir;
  } cases[] = {
      {R"({"install_dir": "/jeux/Velmora"})", "/jeux/Velmora"},
      {R"({"other": [1, 2], "install_dir": "/a"})", "/a"},
      {R"(["/b"])", "/b"},
      {R"({"install_dir": ""})", ""},
      {R"({"install_dir": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([null])", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["/a", "/b"])", std::nullopt},
      {R"({"install_dir": "/a", "install_dir": "/b"})", std::nullopt},
      {R"({"install_dir": 3})", std::nullopt},
      {R"({"install_dir": "/a"} x)", std::nullopt},
      {R"({"install_dir": "/a")", std::nullopt},
      {"\xEF\xBB\xBF{\"install_dir\": \"/a\"}", std::nullopt},
      // A NUL cannot be part of a folder name: the system would cut the path there.
      {R"({"install_dir": "/jeux\u0000/a"})", std::nullopt},
      {R"(["\u0000"])", std::nullopt},
      {R"({"install_dir": "/jeux/a\u0000"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no file from an earlier case can be read.
    TempDir folder;
    folder.write(kSettingsFile, c.text);
    EXPECT_EQ(read_settings(folder.path()).install_dir, c.install_dir) << c.text;
  }
  TempDir missing;
  EXPECT_FALSE(read_settings(missing.path()).install_dir);
}

class SettingsFilePlanted : public ::testing::TestWithParam<PlantedCase> {};

// plant also receives the size cap, and whatever it leaves at the settings path must read as no
// folder.
TEST_P(SettingsFilePlanted, IsNoSettingsAndNeverBlocks) {
  TempDir folder;
  plant(folder / kSettingsFile, GetParam().kind, kSettingsFileLimit);
  EXPECT_FALSE(read_settings(folder.path()).install_dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsFilePlanted, ::testing::ValuesIn(kPlantedCases), case_name);

// The link is followed to a regular file. The second half pads valid JSON with trailing spaces to
// exactly kSettingsFileLimit bytes, so a file at the cap is read and only larger ones are turned
// away.
TEST(SettingsFile, ALinkToASmallRegularFileIsFollowedAndTheCapIsInclusive) {
  TempDir folder;
  const auto real = folder.write("ailleurs.json", R"({"install_dir": "/par/un/lien"})");
  std::filesystem::create_symlink(real, folder / kSettingsFile);
  EXPECT_EQ(read_settings(folder.path()).install_dir, "/par/un/lien");

  // A file of exactly the cap is still read.
  TempDir at_cap;
  std::string text = R"({"install_dir": "/x"})";
  text.resize(kSettingsFileLimit, ' ');
  at_cap.write(kSettingsFile, text);
  EXPECT_EQ(read_settings(at_cap.path()).install_dir, "/x");
}

// Saving creates the missing nested folders. An empty Settings is written as "{}", and a path as
// indented JSON with backslashes, quotes and the newline escaped. No temporary file is left
// behind, and reading back gives the same bytes.
TEST(SettingsFile, SaveWritesTheExactBytesThroughATemporaryFile) {
  TempDir root;
  const auto folder = root / "deep" / "settings";
  ASSERT_TRUE(save_settings(Settings{}, folder));
  EXPECT_EQ(read_file(folder / kSettingsFile), "{}");

  ASSERT_TRUE(save_settings(Settings{"C:\\Jeux\\Velmora \"é\"\n"}, folder));
  EXPECT_EQ(read_file(folder / kSettingsFile),
            "{\n  \"install_dir\": \"C:\\\\Jeux\\\\Velmora \\\"é\\\"\\n\"\n}");
  EXPECT_FALSE(std::filesystem::exists(folder / kSettingsTempFile));
  EXPECT_EQ(read_settings(folder).install_dir, "C:\\Jeux\\Velmora \"é\"\n");
}

// The path's UTF-8 is checked before anything is written: the error is illegal_byte_sequence, the
// old "{}" file is untouched and no temporary file exists.
TEST(SettingsFile, APathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  TempDir folder;
  folder.write(kSettingsFile, "{}");
  const auto saved = save_settings(Settings{"/jeux/\xff"}, folder.path());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(saved.error().message(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_file(folder / kSettingsFile), "{}");
  EXPECT_FALSE(std::filesystem::exists(folder / kSettingsTempFile));
}

// The picked folder is kept when its last part equals the folder name ignoring ASCII case, with or
// without a trailing slash. Otherwise the name is appended, so "velmora2" and a name with a
// non-ASCII byte in place of a letter both get a subfolder.
TEST(InstallDirIn, KeepsAFolderNamedVelmoraInAnyCase) {
  const struct {
    std::string picked, expected;
  } cases[] = {
      {"/jeux/velmora", "/jeux/velmora"},
      {"/jeux/VelMora", "/jeux/VelMora"},
      {"/jeux/velmora/", "/jeux/velmora/"},
      {"/jeux", "/jeux/Velmora"},
      {"/", "/Velmora"},
      {"/jeux/velmora2", "/jeux/velmora2/Velmora"},
      {"/jeux/v\xe9lmora", "/jeux/v\xe9lmora/Velmora"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_dir_in(c.picked).native(), c.expected) << c.picked;
  }
}

TEST(PathWithSuffix, AppendsToTheWholeFileNameKeepingItsBytes) {
  EXPECT_EQ(update::path_with_suffix("/opt/velmora/velmora", "ancien"), "/opt/velmora/velmora.ancien");
  EXPECT_EQ(update::path_with_suffix("/opt/lanceur.bin", "demarre"), "/opt/lanceur.bin.demarre");
  EXPECT_EQ(update::path_with_suffix("/opt/\xff\xfe", "nouveau").native(), "/opt/\xff\xfe.nouveau");
}

TEST(Leftovers, DeletedOnANormalStartOnly) {
  TempDir dir;
  const auto exe = dir.write("velmora", "exe");
  char name[] = "velmora";
  char flag[] = "--apres-maj";
  char other[] = "--apres-maj=1";
  char* normal[] = {name, other};
  char* after[] = {name, flag};
  // Only an argument equal to "--apres-maj" counts; "--apres-maj=1" does not.
  EXPECT_FALSE(has_after_update_flag(2, normal));
  EXPECT_TRUE(has_after_update_flag(2, after));

  dir.write("velmora.ancien", "old");
  dir.write("velmora.demarre", "");
  // Removes the ".ancien" and ".demarre" siblings of the executable but not the executable itself.
  update::delete_update_leftovers(exe);
  EXPECT_FALSE(std::filesystem::exists(dir / "velmora.ancien"));
  EXPECT_FALSE(std::filesystem::exists(dir / "velmora.demarre"));
  EXPECT_TRUE(std::filesystem::exists(exe));
  update::delete_update_leftovers(exe);  // nothing left: no error, no crash
}

// With the default failing settings folder, setup returns that folder's text before looking at the
// addresses. Once a folder exists, the address refusal comes back as the CommandError message, and
// no state is managed.
TEST(Setup, FindsTheSettingsFolderFirstThenRefusesABadAddress) {
  FakeApplication app;
  StartupValues values{fail(CommandError::invalid_settings("adresse du site invalide : x")),
                       fail(CommandError::invalid_settings("tls")), std::nullopt, false};
  auto failed = setup(app, values);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "pas de dossier");

  TempDir folder;
  app.settings_folder_ = folder.path();
  failed = setup(app, std::move(values));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Réglages du lanceur invalides : adresse du site invalide : x");
  EXPECT_EQ(app.state(), nullptr);
}

// VELMORA_INSTALL is unset, so the install folder comes from the settings file. The last
// StartupValues field appears as after_update, and the update status starts as a default record
// that is not running.
TEST(Setup, BuildsTheStateFromTheSettingsFile) {
  TempDir folder;
  folder.write(kSettingsFile, R"({"install_dir": "/jeux/Velmora"})");
  ScopedEnv install("VELMORA_INSTALL", std::nullopt);
  FakeApplication app;
  app.settings_folder_ = folder.path();
  StartupValues values{BaseAddresses{"https://s", "https://a", "https://s/jeu"},
                       fail(CommandError::invalid_settings("tls")), std::filesystem::path("/opt/v"), true};
  ASSERT_TRUE(setup(app, std::move(values)));
  LauncherState* state = app.state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(current_install_dir(*state), "/jeux/Velmora");
  EXPECT_EQ(state->api, "https://a");
  EXPECT_TRUE(state->after_update.copy());
  EXPECT_FALSE(state->client);
  EXPECT_FALSE(state->update.copy().running);
  EXPECT_EQ(update_status_snapshot(*state), UpdateProgress{});
}

// A shell whose event loop leaves a task behind that reads the state only once run() has returned.
class ShellLeavingATask final : public Shell {
 public:
  // after_run is released by the test only once run() has returned, and seen carries the site the
  // task read back to the test.
  ShellLeavingATask(ShellHooks hooks, std::filesystem::path folder, std::shared_future<void> after_run,
                    std::shared_ptr<std::promise<std::string>> seen)
      : hooks_(std::move(hooks)),
        folder_(std::move(folder)),
        after_run_(std::move(after_run)),
        seen_(std::move(seen)) {}

  // Returns 1 when the setup hook fails. Otherwise it starts a task and calls on_exit, then
  // returns 7, which the test expects as run's status, while the task is still waiting.
  int run() override {
    if (!hooks_.setup(*this)) {
      return 1;
    }
    // The future and the promise pointer are copied into the task, but the state is reached
    // through this, so the read is valid only while the shell itself still exists.
    const auto started = runtime::spawn([this, after_run = after_run_, seen = seen_] {
      after_run.wait();
      seen->set_value(state()->site);
    });
    // Checked here with EXPECT, since run() must still return a status.
    EXPECT_TRUE(started) << started.error();
    hooks_.on_exit(*this);
    return 7;
  }

  LauncherState* state() override { return state_.get(); }
  void manage(std::unique_ptr<LauncherState> state) override { state_ = std::move(state); }
  Result<std::filesystem::path, std::string> settings_folder() override { return folder_; }
  Result<void, std::string> emit(std::string_view, std::string) override { return {}; }
  CommandResult<void> open_address(const std::string&) override { return {}; }
  CommandResult<void> open_folder(const std::filesystem::path&) override { return {}; }
  void pick_folder(core::FolderPicked picked) override { picked(std::nullopt); }
  void request_exit(int) override {}

 private:
  ShellHooks hooks_;
  std::filesystem::path folder_;
  std::shared_future<void> after_run_;
  std::shared_ptr<std::promise<std::string>> seen_;
  // The state belongs to the shell, so it lives exactly as long as the shell does.
  std::unique_ptr<LauncherState> state_;
};

// Under AddressSanitizer a shell destroyed when run() returns makes the task's read a
// use-after-free.
TEST(Run, TheShellAndItsStateOutliveTheEventLoopForTheTasksStillRunning) {
  TempDir dir;
  // The site has nothing to trim, so the task must read it back unchanged. The install folder
  // points into the temporary folder.
  ScopedEnv site("VELMORA_SITE", "https://site.example"), install("VELMORA_INSTALL", (dir / "jeu").native());
  std::promise<void> run_returned;
  auto seen = std::make_shared<std::promise<std::string>>();
  std::future<std::string> seen_site = seen->get_future();
  char name[] = "velmora";
  char* argv[] = {name};
  // make_shell receives the hooks from run and gives the shell a settings folder inside the
  // temporary folder.
  const ShellStart start{
      .presented_elsewhere = {},
      .make_shell =
          [&](const core::AppContext&, ShellHooks hooks) {
            return Result<std::unique_ptr<Shell>, std::string>(std::make_unique<ShellLeavingATask>(
                std::move(hooks), dir / "reglages", run_returned.get_future().share(), seen));
          },
  };
  const int status = run(1, argv, start);
  // The task is released only after run has returned, so its read happens after the event loop has
  // ended.
  run_returned.set_value();
  EXPECT_EQ(status, 7);
  // Waits at most 30 seconds, so a task that never finishes fails the test instead of hanging it.
  ASSERT_EQ(seen_site.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(seen_site.get(), "https://site.example");
}

}  // namespace
}  // namespace velmora::testing
