/*
 * Tests the command dispatcher against a FakeApplication. Caller sends one invocation with JSON
 * arguments and blocks until the reply callback fires. install_state puts a LauncherState into the
 * application. Each test checks the kind of reply (a value text, a ShellError or a CommandError)
 * and the side effects the fake records, such as the addresses opened and the events sent. Another
 * test pins the command table's names, order and kinds.
 */
#include <gtest/gtest.h>

#include <condition_variable>

#include "core/command_table.h"
#include "core/launcher_state.h"
#include "core/link_target.h"
#include "core/startup.h"
#include "fake_application.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace common;
using namespace core;

// Sends one invocation and waits for its reply.
class Caller {
 public:
  // Holds a reference, so the application must outlive the caller.
  explicit Caller(Application& app) : app_(app) {}

  // Returns the reply, or nullopt when the dispatcher did not know the name.
  std::optional<Reply> call(std::string command, std::string_view args_json = "{}") {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args);
    // The slot is shared with the callback, so it stays alive even when the reply arrives after
    // call has returned, for example after the wait timed out.
    auto slot = std::make_shared<Slot>();
    const bool known = dispatch_command(app_, Invocation{std::move(command), *args, [slot](Reply reply) {
                                                           std::lock_guard lock(slot->mutex);
                                                           slot->reply = std::move(reply);
                                                           slot->ready.notify_all();
                                                         }});
    // dispatch_command returns false for a name it does not know; no reply will come, so there is
    // nothing to wait for.
    if (!known) {
      return std::nullopt;
    }
    std::unique_lock lock(slot->mutex);
    // Waits at most 30 seconds; the reply, or nullopt if none came, is copied out under the lock.
    slot->ready.wait_for(lock, std::chrono::seconds(30), [&] { return slot->reply.has_value(); });
    return slot->reply;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Reply> reply;
  };
  Application& app_;
};

// Gives the string of a successful reply. Any other kind adds a failure and returns "", so the
// caller's comparison fails as well.
std::string ok_text(const std::optional<Reply>& reply) {
  if (!reply || !std::holds_alternative<std::string>(*reply)) {
    ADD_FAILURE() << "expected a value";
    return {};
  }
  return std::get<std::string>(*reply);
}

bool is_shell_error(const std::optional<Reply>& reply) {
  return reply && std::holds_alternative<ShellError>(*reply);
}

// Defaults for install_state; tests override single fields with designated initializers.
struct StateOptions {
  std::string site = "https://site.example";
  std::string api = "https://site.example";
  std::filesystem::path install = "/jeux/Velmora";
  bool broken_client = false;
};

void install_state(FakeApplication& app, const StateOptions& o) {
  // Starts as a failed build, which broken_client keeps; otherwise a real client replaces it.
  CommandResult<net::HttpClient> client = fail(CommandError::invalid_settings("configuration TLS refusée"));
  if (!o.broken_client) {
    client = net::build_http_client();
  }
  // The site URL with "/jeu" appended, no executable path and false: together these mean the state
  // is not a hand-over, unlike the last two tests, which pass a path and true.
  app.manage(std::make_unique<LauncherState>(std::move(client), o.site, o.api, o.site + "/jeu", std::nullopt,
                                             o.install, false));
}

TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
  FakeApplication app;
  install_state(app, {});
  Caller caller(app);
  // Lookup is case-sensitive: "Overview" is not "overview".
  EXPECT_FALSE(caller.call("Overview").has_value());
  EXPECT_FALSE(caller.call("delete_everything").has_value());
}

TEST(CommandTable, HoldsEachPageCommandOnceWithItsKind) {
  std::vector<std::pair<std::string, CommandKind>> rows;
  // Each entry's own name must find that same entry, which fails if an earlier entry has the same
  // name.
  for (const Command& command : command_table()) {
    rows.emplace_back(command.name, command.kind);
    EXPECT_EQ(find_command(command.name), &command);
  }
  using enum CommandKind;
  // The table order is compared exactly, not just its contents.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, CommandKind>>{
                      {"overview", Immediate},
                      {"update", Immediate},
                      {"open_link", Immediate},
                      {"open_install_dir", Immediate},
                      {"connect", Task},
                      {"restore", Task},
                      {"disconnect", Task},
                      {"play", Task},
                      {"choose_install_dir", Task},
                      {"news", Task},
                  }));
  EXPECT_EQ(find_command("Overview"), nullptr);
}

// Whatever the command's kind, each one gets the same ShellError while no state is managed.
TEST(Dispatcher, EveryCommandBeforeTheSetupStepAnswersThatTheStateIsNotReady) {
  FakeApplication app;  // no state managed yet
  Caller caller(app);
  for (const Command& command : command_table()) {
    const auto reply = caller.call(std::string(command.name));
    ASSERT_TRUE(is_shell_error(reply)) << command.name;
    EXPECT_EQ(std::get<ShellError>(*reply).text, "l'état du lanceur n'est pas encore prêt") << command.name;
  }
}

TEST(Dispatcher, OverviewAnswersTheFourMembers) {
  FakeApplication app;
  // The install path ends in byte 0xff, which is not UTF-8; the reply shows it replaced by U+FFFD.
  install_state(app, {.install = "/jeux/v\xff"});
  Caller caller(app);
  EXPECT_EQ(ok_text(caller.call("overview")),
            R"({"update":{"phase":"checking","done":0,"total":0,"filesDone":0,"filesTotal":0,"speed":0,)"
            R"("etaSecs":null,"version":null,"message":null,"launcher":null},"installDir":"/jeux/v�",)"
            R"("version":"0.2.2","insecure":false})");
}

TEST(Dispatcher, InsecureWhenThePasswordWouldTravelInTheClear) {
  const struct {
    const char* site;
    const char* api;
    bool insecure;
  } cases[] = {
      {"https://s", "https://s", false}, {"http://s", "http://s", true},
      {"https://s", "http://api", true},  // the password goes to the API base
      {"http://s", "https://api", true}, {"HTTPS://s", "https://s", true},
  };
  for (const auto& c : cases) {
    FakeApplication app;
    install_state(app, {.site = c.site, .api = c.api});
    Caller caller(app);
    const auto reply = json::parse(ok_text(caller.call("overview")));
    ASSERT_TRUE(reply);
    // Reads insecure as the last member of the overview object, which relies on the member order
    // pinned above.
    EXPECT_EQ(reply->object().back().value.boolean(), c.insecure) << c.site << " " << c.api;
  }
}

// The second member of UpdateStatus marks a run in progress; a new update request must then answer
// null and change neither the progress nor the events.
TEST(Dispatcher, UpdateWhileOneRunsAnswersNullAndTouchesNothing) {
  FakeApplication app;
  install_state(app, {});
  UpdateProgress in_progress;
  in_progress.phase = UpdatePhase::Downloading;
  in_progress.done = 42;
  app.state()->update.set(UpdateStatus{in_progress, true});
  Caller caller(app);
  EXPECT_EQ(ok_text(caller.call("update", R"({"full": false})")), "null");
  EXPECT_EQ(update_status_snapshot(*app.state()), in_progress);
  EXPECT_TRUE(app.events().empty());
}

// The failed client build stays in the state, so every update repeats the same error and no run is
// marked as running.
TEST(Dispatcher, UpdateAfterAFailedClientBuildAnswersThatErrorEveryTime) {
  FakeApplication app;
  install_state(app, {.broken_client = true});
  Caller caller(app);
  for (int i = 0; i < 2; ++i) {
    const auto reply = caller.call("update", R"({"full": true})");
    ASSERT_TRUE(reply && std::holds_alternative<CommandError>(*reply));
    EXPECT_EQ(std::get<CommandError>(*reply).message(),
              "Réglages du lanceur invalides : configuration TLS refusée");
    EXPECT_FALSE(app.state()->update.copy().running);
  }
}

// "full" must be present and boolean; "link" must be a known target in lowercase.
TEST(Dispatcher, BadArgumentsAreTheShellsErrorAndTheCommandDoesNotRun) {
  FakeApplication app;
  install_state(app, {});
  Caller caller(app);
  EXPECT_TRUE(is_shell_error(caller.call("update", "{}")));
  EXPECT_TRUE(is_shell_error(caller.call("update", R"({"full": "yes"})")));
  EXPECT_TRUE(is_shell_error(caller.call("open_link", "{}")));
  EXPECT_TRUE(is_shell_error(caller.call("open_link", R"({"link": "Account"})")));
  EXPECT_FALSE(app.state()->update.copy().running);
  EXPECT_TRUE(app.opened().empty());
}

// A target is a lowercase name, or an object with exactly one member whose value is null; any
// other shape or value is refused.
TEST(LinkTargets, ReadFromAStringOrANullValuedObject) {
  const struct {
    const char* json;
    std::optional<LinkTarget> target;
  } cases[] = {
      {R"("account")", LinkTarget::Account},
      {R"({"account": null})", LinkTarget::Account},
      {R"("discord")", LinkTarget::Discord},
      {R"("signup")", LinkTarget::Signup},
      {R"("launcher")", LinkTarget::Launcher},
      {R"("Account")", std::nullopt},
      {R"("shop")", std::nullopt},
      {R"({"account": 1})", std::nullopt},
      {R"({"account": null, "signup": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["account"])", std::nullopt},
      {R"(2)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = json::parse(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(read_link_target(*value), c.target) << c.json;
  }
}

// "launcher" opens the site until the update progress carries a launcher notice, then the notice's
// address. "signup" adds "#inscription" to the account page, and "discord" opens kCommunityInvite.
TEST(Dispatcher, OpenLinkOpensTheTargetsAddress) {
  FakeApplication app;
  install_state(app, {});
  Caller caller(app);
  EXPECT_EQ(ok_text(caller.call("open_link", R"({"link": "account"})")), "null");
  EXPECT_EQ(ok_text(caller.call("open_link", R"({"link": {"account": null}})")), "null");
  EXPECT_EQ(ok_text(caller.call("open_link", R"({"link": "signup"})")), "null");
  EXPECT_EQ(ok_text(caller.call("open_link", R"({"link": "launcher"})")), "null");
  UpdateProgress with_notice;
  with_notice.launcher = LauncherNotice{"0.3.0", "https://site.example/lanceur.AppImage", false};
  app.state()->update.set(UpdateStatus{with_notice, false});
  EXPECT_EQ(ok_text(caller.call("open_link", R"({"link": "launcher"})")), "null");
  EXPECT_EQ(ok_text(caller.call("open_link", R"({"link": "discord"})")), "null");
  EXPECT_EQ(app.opened(), (std::vector<std::string>{
                              "https://site.example/compte.html",
                              "https://site.example/compte.html",
                              "https://site.example/compte.html#inscription",
                              "https://site.example",
                              "https://site.example/lanceur.AppImage",
                              std::string(kCommunityInvite),
                          }));
}

// Neither "a" nor "b" exists, so the whole chain must be created before the folder is opened.
TEST(Dispatcher, OpenInstallDirCreatesTheFolderFirst) {
  TempDir root;
  FakeApplication app;
  install_state(app, {.install = root / "a" / "b" / "Velmora"});
  Caller caller(app);
  EXPECT_EQ(ok_text(caller.call("open_install_dir")), "null");
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "Velmora"));
  EXPECT_EQ(app.opened(), std::vector<std::string>{(root / "a" / "b" / "Velmora").native()});
}

// A file sits where a folder would have to be created, so creation fails: an InstallDir error, and
// nothing is opened.
TEST(Dispatcher, OpenInstallDirThatCannotBeCreatedIsAnInstallDirError) {
  TempDir root;
  root.write("file", "x");
  FakeApplication app;
  install_state(app, {.install = root / "file" / "Velmora"});
  Caller caller(app);
  const auto reply = caller.call("open_install_dir");
  ASSERT_TRUE(reply && std::holds_alternative<CommandError>(*reply));
  EXPECT_EQ(std::get<CommandError>(*reply).tag(), CommandError::Tag::InstallDir);
  EXPECT_TRUE(app.opened().empty());
}

// Play needs phase Ready with no run going; every other status gives not_up_to_date. Once that
// check passes, the next refusal is not_signed_in, since no one has signed in.
TEST(Dispatcher, PlayIsRefusedUntilAnUpdateHasEndedReady) {
  FakeApplication app;
  install_state(app, {});
  Caller caller(app);
  UpdateProgress ready;
  ready.phase = UpdatePhase::Ready;
  UpdateProgress failed;
  failed.phase = UpdatePhase::Failed;
  const struct {
    UpdateStatus status;
    const char* why;
  } cases[] = {
      {UpdateStatus{UpdateProgress{}, false}, "before any update"},
      {UpdateStatus{ready, true}, "a run still going, even in phase ready"},
      {UpdateStatus{failed, false}, "after a failed run"},
  };
  for (const auto& c : cases) {
    app.state()->update.set(c.status);
    const auto reply = caller.call("play");
    ASSERT_TRUE(reply && std::holds_alternative<CommandError>(*reply)) << c.why;
    EXPECT_EQ(std::get<CommandError>(*reply), CommandError::not_up_to_date()) << c.why;
  }
  app.state()->update.set(UpdateStatus{ready, false});
  const auto reply = caller.call("play");
  ASSERT_TRUE(reply && std::holds_alternative<CommandError>(*reply));
  EXPECT_EQ(std::get<CommandError>(*reply), CommandError::not_signed_in());
}

// A hand-over state with an executable path: the first overview writes "velmora.demarre" beside
// the executable and logs once. Removing the file shows that the second overview does not write it
// again.
TEST(Dispatcher, OnlyTheFirstOverviewAfterAHandOverWritesTheStartSignal) {
  TempDir dir;
  const auto exe = dir.write("velmora", "exe");
  LogCapture log;
  FakeApplication app;
  app.manage(std::make_unique<LauncherState>(fail(CommandError::invalid_settings("x")), "https://s",
                                             "https://s", "https://s/jeu", exe, "/jeux", true));
  Caller caller(app);
  ASSERT_TRUE(caller.call("overview"));
  EXPECT_TRUE(std::filesystem::exists(dir / "velmora.demarre"));
  EXPECT_EQ(log.lines_with("lanceur mis à jour").size(), 1u);
  std::filesystem::remove(dir / "velmora.demarre");
  ASSERT_TRUE(caller.call("overview"));
  EXPECT_FALSE(std::filesystem::exists(dir / "velmora.demarre"));
  EXPECT_EQ(log.lines_with("lanceur mis à jour").size(), 1u);
}

// With no executable path, a hand-over writes no signal and logs nothing.
TEST(Dispatcher, AfterAHandOverWithoutAnExecutablePathOverviewDoesNothing) {
  LogCapture log;
  FakeApplication app;
  app.manage(std::make_unique<LauncherState>(fail(CommandError::invalid_settings("x")), "https://s",
                                             "https://s", "https://s/jeu", std::nullopt, "/jeux", true));
  Caller caller(app);
  ASSERT_TRUE(caller.call("overview"));
  EXPECT_TRUE(log.lines_with("lanceur mis à jour").empty());
}

}  // namespace
}  // namespace velmora::testing
