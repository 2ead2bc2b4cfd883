// A launcher that the system no longer lets start threads: its commands still answer, the update
// ends "failed" with the reason instead of taking the process down, and all works again once
// threads can start. The limit is real: the launcher runs as a user of its own, one no other
// process uses (so nobody else's threads come and go in its count), and the test lowers that
// process's RLIMIT_NPROC to the threads the user already has (root is exempt from the limit).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "release_builder.h"
#include "support/launcher_fixture.h"
#include "user_threads.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The player: a user id of this test alone.
constexpr uid_t kPlayer = 64903;
constexpr std::string_view kNoThread = "tâche impossible à démarrer : Resource temporarily unavailable";

class NoThreadLeftTest : public LauncherFixture {
 protected:
  bool needs_secret_service() const override { return false; }

  // The launcher as the player, with a home and an install folder of its own.
  std::optional<HeadlessProcess> start_as_player() {
    fs::permissions(dir().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path home = dir() / "joueur";
    for (const fs::path& folder : {home, install_dir()}) {
      fs::create_directories(folder);
      if (::chown(folder.c_str(), kPlayer, kPlayer) != 0) {
        ADD_FAILURE() << "chown " << folder;
        return std::nullopt;
      }
    }
    return start_launcher_as(kPlayer, home);
  }

  // Sets the soft RLIMIT_NPROC of the launcher to the threads its user has now (`no_more`), or back
  // to the hard limit. As that user: changing another process's limits takes either its user or a
  // capability (CAP_SYS_RESOURCE) that root does not have in every container.
  static void limit_threads(pid_t pid, bool no_more) {
    rlimit inherited{};  // the launcher's hard limit is the test's
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &inherited), 0);
    const rlim_t value = no_more ? threads_of_user(kPlayer) : inherited.rlim_max;
    const std::string soft = value == RLIM_INFINITY ? "unlimited" : std::to_string(value);
    const std::string command = "setpriv --reuid=" + std::to_string(kPlayer) +
                                " --regid=" + std::to_string(kPlayer) + " --clear-groups prlimit --pid " +
                                std::to_string(pid) + " --nproc=" + soft + ":";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Sends `update` and reads its reply and the events up to the next one in phase ready or failed:
  // the reply's member and "ready" or "failed: <message>". The final event of a run that cannot
  // start may come before the reply.
  using Outcome = std::pair<std::string, std::string>;
  Outcome update_outcome(HeadlessProcess& launcher) {
    const int id = next_id_++;
    launcher.call(id, "update", R"({"full":false})");
    std::string reply;
    std::string outcome;
    while (reply.empty() || outcome.empty()) {
      const auto line = launcher.next(60s);
      if (!line) {
        return {"no reply", "no end of update"};
      }
      if (const json::Value* got = member(*line, "id"); got != nullptr &&
                                                        got->type() == json::Value::Type::Number &&
                                                        got->number_text() == std::to_string(id)) {
        const json::Value* answer = member(*line, "ok");
        reply = answer != nullptr && answer->is_null() ? "ok null" : launcher.seen().back();
        continue;
      }
      const json::Value* payload = member(*line, "payload");
      const json::Value* phase = payload != nullptr ? member(*payload, "phase") : nullptr;
      if (phase == nullptr || phase->type() != json::Value::Type::String) {
        continue;
      }
      if (phase->string() == "ready") {
        outcome = "ready";
      } else if (phase->string() == "failed") {
        const json::Value* message = member(*payload, "message");
        outcome = "failed: " + (message != nullptr && message->type() == json::Value::Type::String
                                    ? message->string()
                                    : std::string("<absent>"));
      }
    }
    return {reply, outcome};
  }

 private:
  int next_id_ = 1000;
};

TEST_F(NoThreadLeftTest, CommandsStillAnswerAndTheUpdateFailsWithTheReason) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the launcher as another user under a thread limit";
  }
  ASSERT_TRUE(
      publish_release(site_root() / "jeu", {{"client.exe", "#!/bin/sh\nexit 0\n"}, {"game/a.txt", "aaa"}}));
  configure(R"({"news":{"document":{"nouvelles":[]}}})");
  auto launcher = start_as_player();
  ASSERT_TRUE(launcher);
  // Answered on the main thread: the launcher is up, and no task has started a thread yet.
  ASSERT_EQ(ask(*launcher, "overview").member, "ok") << launcher->log();
  limit_threads(launcher->pid(), true);

  const std::string refusal = "\"" + std::string(kNoThread) + "\"";
  EXPECT_EQ(ask(*launcher, "news"), (Answer{"error", refusal}));
  EXPECT_EQ(
      update_outcome(*launcher),
      (Outcome{"ok null", "failed: Écriture dans le dossier du jeu impossible : " + std::string(kNoThread)}));
  EXPECT_EQ(ask(*launcher, "disconnect"), (Answer{"error", refusal}));

  limit_threads(launcher->pid(), false);
  EXPECT_EQ(ask(*launcher, "news"), ok("[]"));
  EXPECT_EQ(update_outcome(*launcher), (Outcome{"ok null", "ready"})) << launcher->log();
  EXPECT_EQ(read_file(install_dir() / "game" / "a.txt"), "aaa");
  close_and_wait(*launcher);
  EXPECT_NE(
      launcher->log().find("mise à jour impossible error=\"Écriture dans le dossier du jeu impossible : " +
                           std::string(kNoThread) + "\""),
      std::string::npos)
      << launcher->log();
}

}  // namespace
}  // namespace velmora::testing
