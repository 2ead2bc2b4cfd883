// The update command and its task through the real process: progress events, the final report,
// the logs, and the hand-over to a newer launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "case_name.h"
#include "eventually.h"
#include "fixture_server.h"
#include "nginx_server.h"
#include "release_builder.h"
#include "support/headless_process.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Phases in the order a run goes through them; phase_rank uses the position in this list, so
// "ready" and "failed" rank highest and a test can check that the phases of one run never go back.
const std::vector<std::string> kPhases = {"checking",   "launcher", "scanning", "downloading",
                                          "installing", "ready",    "failed"};

// An unknown or "<absent>" phase is not found, so it gets kPhases.size(), that is 7, which ranks
// above every listed phase.
std::size_t phase_rank(std::string_view phase) {
  return static_cast<std::size_t>(std::find(kPhases.begin(), kPhases.end(), phase) - kPhases.begin());
}

// Parses the member's number text as unsigned 64-bit; a missing member, or one that is not a
// number, gives ~0ull instead.
std::uint64_t number(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  return v != nullptr && v->type() == json::Value::Type::Number ? std::stoull(std::string(v->number_text()))
                                                                : ~0ull;
}

// A missing or non-string member gives "<absent>", so comparing it with a real phase or message
// fails and prints that word rather than crashing.
std::string text(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  return v != nullptr && v->type() == json::Value::Type::String ? v->string() : std::string("<absent>");
}

// Each test gets a fresh temporary directory holding a private copy of the launcher and its data,
// home and install folders.
class UpdateTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The launcher runs from a copy so that a hand-over can replace it.
    fs::create_directories(dir_ / "bin");
    // copy_file refuses an existing target; dir_ is new for each test, so the copy always lands in
    // an empty bin folder.
    fs::copy_file(fs::path(VELMORA_BIN_DIR) / "velmora-headless", exe_);
  }

  // Keys in extra replace the defaults one by one, so a test can give a value to
  // VELMORA_HEADLESS_START or the relaunch wait, which are nullopt here.
  HeadlessProcess start(const std::string& game_base,
                        std::map<std::string, std::optional<std::string>> extra = {}) {
    HeadlessOptions o;
    o.program = exe_;
    o.log_file = dir_ / "stderr.log";
    o.environment = {
        {"XDG_DATA_HOME", (dir_ / "data").native()},
        {"HOME", dir_.path().native()},
        {"VELMORA_INSTALL", (dir_ / "jeu").native()},
        {"VELMORA_SITE", "http://127.0.0.1:9"},
        {"VELMORA_API", std::nullopt},
        {"VELMORA_JEU", game_base},
        {"NO_COLOR", "1"},
        {"VELMORA_HEADLESS_START", std::nullopt},
        {"VELMORA_HEADLESS_RELAUNCH_WAIT_MS", std::nullopt},
    };
    for (auto& [k, v] : extra) {
      o.environment[k] = v;
    }
    auto process = HeadlessProcess::start(o);
    // The function must hand back a process, so a launcher that cannot start records the reason
    // and then aborts the whole test binary.
    if (!process) {
      ADD_FAILURE() << process.error();
      std::abort();
    }
    return std::move(*process);
  }

  // Reads "maj" events until one in phase ready or failed; every payload on the way is kept.
  std::vector<json::Value> progress_until_end(HeadlessProcess& launcher) {
    std::vector<json::Value> payloads;
    // The loop also ends when next gives back nothing, so a launcher that falls silent yields the
    // payloads read up to then.
    while (auto line = launcher.next(60s)) {
      const json::Value* event = member(*line, "event");
      // Lines without an "event" member, such as command replies, are skipped.
      if (event == nullptr) {
        continue;
      }
      // Any other event is recorded as a failure, yet its payload is still kept.
      EXPECT_EQ(event->string(), "maj");
      payloads.push_back(*member(*line, "payload"));
      const std::string phase = text(payloads.back(), "phase");
      if (phase == "ready" || phase == "failed") {
        break;
      }
    }
    return payloads;
  }

  // dir_ is declared before exe_ because members are initialised in declaration order and exe_ is
  // built from dir_.
  TempDir dir_;
  fs::path exe_ = dir_ / "bin" / "velmora";
};

// The four files total 300 024 bytes: 17 for client.exe, 300 000 for a.bin, 4 for b.bin and 3 for
// c.txt.
std::vector<PublishedFile> small_game() {
  return {{"client.exe", "#!/bin/sh\nexit 0\n"},
          {"game/data/a.bin", std::string(300'000, 'a')},
          {"game/data/b.bin", "bbbb"},
          {"game/c.txt", "ccc"}};
}

TEST_F(UpdateTaskTest, UpdateAnswersAtOnceAndReportsUntilReady) {
  TempDir site;
  ASSERT_TRUE(publish_release(site / "jeu", small_game()));
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  auto launcher = start(nginx->http_url("/jeu"));

  launcher.call(1, "update", R"({"full":false})");
  // The second update, sent while the first run is going on, must also get a null "ok" (checked
  // below) but start no second run.
  launcher.call(2, "update", R"({"full":false})");  // already running: nothing more starts
  const auto payloads = progress_until_end(launcher);
  ASSERT_FALSE(payloads.empty());
  // rank starts at 0, the rank of "checking"; each payload's rank must be at least the previous
  // one.
  std::size_t rank = 0;
  for (const auto& p : payloads) {
    // Every progress record carries exactly 10 members, whatever its phase.
    ASSERT_EQ(p.object().size(), 10u);
    const std::size_t now = phase_rank(text(p, "phase"));
    EXPECT_GE(now, rank) << "phases go forward only";
    rank = now;
  }
  EXPECT_EQ(text(payloads.front(), "phase"), "checking");
  const json::Value& last = payloads.back();
  EXPECT_EQ(text(last, "phase"), "ready") << text(last, "message");
  // In the final record the counters are complete, the speed is back to 0 and no time is left to
  // estimate.
  EXPECT_EQ(number(last, "done"), number(last, "total"));
  EXPECT_EQ(number(last, "filesDone"), number(last, "filesTotal"));
  EXPECT_EQ(number(last, "speed"), 0u);
  EXPECT_TRUE(member(last, "etaSecs")->is_null());
  EXPECT_EQ(text(last, "version"), "1.0.0");

  // Output lines are searched as raw text: any line naming id 1 or 2 must hold a null "ok".
  for (const auto& line : launcher.seen()) {
    if (line.find("\"id\":1") != std::string::npos || line.find("\"id\":2") != std::string::npos) {
      EXPECT_NE(line.find("\"ok\":null"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(testing::read_file(dir_ / "jeu" / "game" / "c.txt"), "ccc");

  launcher.call(3, "overview");
  const auto overview = launcher.reply(3);
  ASSERT_TRUE(overview);
  EXPECT_EQ(text(*member(*member(*overview, "ok"), "update"), "phase"), "ready");
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);

  const std::string log = launcher.log();
  EXPECT_NE(log.find("jeu à jour"), std::string::npos) << log;
  EXPECT_NE(log.find("version=\"1.0.0\""), std::string::npos) << log;
  // 300024 is the sum of the four small_game files, so the log reports every byte installed.
  EXPECT_NE(log.find("octets=300024"), std::string::npos) << log;
  EXPECT_NE(log.find("dossier=\"" + (dir_ / "jeu").native() + "\""), std::string::npos) << log;
  // One run only: the release document was fetched once.
  const std::string access = nginx->access_log();
  // Counts each occurrence of "version.json" in the access log; exactly one shows that the
  // duplicate update started no run.
  std::size_t fetches = 0;
  for (std::size_t at = access.find("version.json"); at != std::string::npos;
       at = access.find("version.json", at + 1)) {
    ++fetches;
  }
  EXPECT_EQ(fetches, 1u) << access;
}

TEST_F(UpdateTaskTest, ProgressArrivesWhileASlowRunGoesOn) {
  TempDir site;
  ASSERT_TRUE(publish_release(site / "jeu", small_game()));
  auto fixture = FixtureServer::start({.root = site.path(), .config_json = ""});
  ASSERT_TRUE(fixture) << fixture.error();
  // Every request under /jeu/objets/ is held for 1500 ms, which keeps the run going long enough
  // for several progress records.
  ASSERT_TRUE(fixture->set_faults(R"({"/jeu/objets/*": {"delay_ms": 1500}})"));
  auto launcher = start(fixture->url() + "/jeu");
  launcher.call(1, "update", R"({"full":false})");
  const auto payloads = progress_until_end(launcher);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(text(payloads.back(), "phase"), "ready") << text(payloads.back(), "message");
  // A run of at least 1.5 s reports about four times a second.
  EXPECT_GE(payloads.size(), 4u);

  // After the run has ended, overview still reports the final phase of the last run.
  launcher.call(2, "overview");
  const auto overview = launcher.reply(2);
  ASSERT_TRUE(overview);
  EXPECT_EQ(text(*member(*member(*overview, "ok"), "update"), "phase"), "ready");
}

TEST_F(UpdateTaskTest, AFailedRunReportsItsMessageAndANewUpdateStartsAgain) {
  TempDir site;
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  auto launcher = start(nginx->http_url("/jeu"));
  launcher.call(1, "update", R"({"full":false})");
  auto payloads = progress_until_end(launcher);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(text(payloads.back(), "phase"), "failed");
  // No release document to read: the site counts as unreachable.
  const std::string failed_message = text(payloads.back(), "message");
  // The message is the exact text shown to the user; it is reused below to find the warning in the
  // log.
  EXPECT_EQ(failed_message, "Le site de Velmora est injoignable. Vérifiez votre connexion et réessayez.");

  ASSERT_TRUE(publish_release(site / "jeu", small_game()));
  // Publishing the release after the failure lets the same launcher succeed, this time with a full
  // update.
  launcher.call(2, "update", R"({"full":true})");
  payloads = progress_until_end(launcher);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(text(payloads.front(), "phase"), "checking");
  // A null message in the first record shows that the failure message of the previous run was not
  // carried over.
  EXPECT_TRUE(member(payloads.front(), "message")->is_null()) << "each run starts from a fresh record";
  EXPECT_EQ(text(payloads.back(), "phase"), "ready");
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
  const std::string log = launcher.log();
  EXPECT_NE(log.find("WARN launcher_lib: mise à jour impossible error=\"" + failed_message),
            std::string::npos)
      << log;
}

// The page's "Réessayer" after "failed", and "Vérifier les fichiers" after "ready", clicked the
// moment the final record shows: each must start a run, however soon it comes.
struct RetryCase {
  // Source of the test case's name through case_name, and of what PrintTo prints.
  const char* name;
  bool published;       // else the site has no release: every run fails
  const char* outcome;  // phase of every run's final record
};

// Lets googletest show a case by its name in failure output instead of its raw bytes.
void PrintTo(const RetryCase& c, std::ostream* out) {
  *out << c.name;
}

class UpdateOnTheFinalRecordTest : public UpdateTaskTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(UpdateOnTheFinalRecordTest, StartsANewRunEveryTime) {
  const RetryCase& c = GetParam();
  TempDir site;
  if (c.published) {
    ASSERT_TRUE(publish_release(site / "jeu", small_game()));
  }
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  auto launcher = start(nginx->http_url("/jeu"));
  // Each update after the first is sent the moment the previous run's final record is read; 100
  // runs make a lost start likely to show.
  constexpr int kRuns = 100;
  launcher.call(1, "update", R"({"full":false})");
  for (int run = 1; run <= kRuns; ++run) {
    const auto payloads = progress_until_end(launcher);
    ASSERT_FALSE(payloads.empty()) << "the update sent on run " << run - 1
                                   << "'s final record started nothing";
    EXPECT_EQ(text(payloads.front(), "phase"), "checking") << "run " << run << " is a new run";
    ASSERT_EQ(text(payloads.back(), "phase"), c.outcome) << text(payloads.back(), "message");
    if (run < kRuns) {
      // Ids follow the runs (id 1 started run 1); even runs ask for a full update, odd ones for a
      // normal one.
      launcher.call(run + 1, "update", run % 2 == 0 ? R"({"full":true})" : R"({"full":false})");
    }
  }
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

// case_name names the two cases AfterFailed and AfterReady.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateOnTheFinalRecordTest,
                         ::testing::Values(RetryCase{"AfterFailed", false, "failed"},
                                           RetryCase{"AfterReady", true, "ready"}),
                         case_name);

// Publishes `launcher_bytes` as launcher 0.3.0 over https, and the small game.
Result<PublishedRelease, std::string> publish_with_launcher(const fs::path& root,
                                                            const std::string& launcher_bytes) {
  // Marks 0.3.0 as the latest launcher and serves launcher_bytes as its executable.
  ReleaseOptions options;
  options.latest = "0.3.0";
  options.executable = launcher_bytes;
  return publish_release(root, small_game(), options);
}

std::string file_bytes(const fs::path& path) {
  return testing::read_file(path);
}

TEST_F(UpdateTaskTest, HandsOverToTheNewLauncherWhichCleansUpAfterTheOldOne) {
  TempDir site;
  // The new launcher: the same program with other bytes, so its fingerprint differs.
  std::string new_launcher = file_bytes(exe_);
  // Appending text makes the bytes differ from the running launcher's, which is what triggers the
  // launcher step.
  new_launcher += "nouvelle version";
  ASSERT_TRUE(publish_with_launcher(site / "jeu", new_launcher));
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  // The launcher release is served over https, which needs a test certificate authority in this
  // build.
  if (!nginx->has_tls()) {
    GTEST_SKIP() << "no test PKI in this build";
  }
  // The start line given here is what the new launcher answers after the hand-over, in place of a
  // line read from input.
  auto launcher =
      start(nginx->https_url("/jeu"), {{"VELMORA_HEADLESS_START", R"({"id":0,"cmd":"overview"})"}});
  launcher.call(1, "update", R"({"full":false})");
  // The old process is expected to exit by itself with status 0 once the new one has taken over,
  // within 90 s.
  const auto old_status = launcher.wait(90s);
  ASSERT_EQ(old_status, 0) << launcher.log();

  // After the hand-over the launcher path holds the published bytes.
  EXPECT_EQ(file_bytes(exe_), new_launcher);
  // The new process answers its start line, then removes the old executable and the signal.
  EXPECT_TRUE(eventually(
      [&] {
        // Both the old executable and the start signal must be gone within 30 s.
        return !fs::exists(dir_ / "bin" / "velmora.ancien") && !fs::exists(dir_ / "bin" / "velmora.demarre");
      },
      30s));
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "velmora.nouveau"));
  const std::string log = launcher.log();
  EXPECT_NE(log.find("nouveau lanceur ouvert : fermeture de celui-ci"), std::string::npos) << log;
  EXPECT_NE(log.find("lanceur mis à jour"), std::string::npos) << log;
  // The new launcher still reads the same input: closing it ends that process too.
  launcher.close_input();
  // Reads lines until next gives nothing within 30 s, so the new process has ended before the test
  // ends.
  while (launcher.next(30s)) {
  }
}

TEST_F(UpdateTaskTest, ANewLauncherThatExitsAtOnceIsRolledBackAndTheUpdateGoesOn) {
  TempDir site;
  // The new launcher is a shell script that exits at once with status 3.
  ASSERT_TRUE(publish_with_launcher(site / "jeu", "#!/bin/sh\nexit 3\n"));
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  if (!nginx->has_tls()) {
    GTEST_SKIP() << "no test PKI in this build";
  }
  const std::string original = file_bytes(exe_);
  auto launcher = start(nginx->https_url("/jeu"));
  launcher.call(1, "update", R"({"full":false})");
  auto payloads = progress_until_end(launcher);
  ASSERT_FALSE(payloads.empty());
  // The second run, without the launcher step, brings the game to ready.
  EXPECT_EQ(text(payloads.back(), "phase"), "ready") << text(payloads.back(), "message");
  // The rollback restores the original bytes and leaves no old copy behind.
  EXPECT_EQ(file_bytes(exe_), original);
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "velmora.ancien"));
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
  const std::string log = launcher.log();
  EXPECT_NE(log.find("nouveau lanceur non démarré error=\"le nouveau lanceur s'est arrêté (exit code: 3)\""),
            std::string::npos)
      << log;
  // Counts records that open a run: phase checking, nothing done yet and no version; two or more
  // show that a run started again after the rollback.
  std::size_t checks = 0;
  for (const auto& p : payloads) {
    checks +=
        text(p, "phase") == "checking" && number(p, "done") == 0 && member(p, "version")->is_null() ? 1u : 0u;
  }
  EXPECT_GE(checks, 2u) << "a second run starts from checking";
}

TEST_F(UpdateTaskTest, ANewLauncherThatNeverSignalsIsKilledAfterTheLimit) {
  TempDir site;
  const fs::path marker = dir_ / "started";
  ASSERT_TRUE(
      publish_with_launcher(site / "jeu", "#!/bin/sh\necho $$ > " + marker.native() + "\nexec sleep 600\n"));
  auto nginx = NginxServer::start(site.path());
  ASSERT_TRUE(nginx) << nginx.error();
  if (!nginx->has_tls()) {
    GTEST_SKIP() << "no test PKI in this build";
  }
  const std::string original = file_bytes(exe_);
  // The launcher waits only 1500 ms for a signal from the new one before giving up on it.
  auto launcher = start(nginx->https_url("/jeu"), {{"VELMORA_HEADLESS_RELAUNCH_WAIT_MS", "1500"}});
  launcher.call(1, "update", R"({"full":false})");
  auto payloads = progress_until_end(launcher);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(text(payloads.back(), "phase"), "ready") << text(payloads.back(), "message");
  EXPECT_EQ(file_bytes(exe_), original);
  const std::string log = launcher.log();
  EXPECT_NE(log.find("nouveau lanceur non démarré error=\"le nouveau lanceur n'a pas démarré\""),
            std::string::npos)
      << log;
  // The silent launcher was killed.
  const std::string pid = testing::read_file(marker);
  ASSERT_FALSE(pid.empty());
  // The pid is taken up to its newline; with no /proc entry for it, the process no longer exists.
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

}  // namespace
}  // namespace velmora::testing
