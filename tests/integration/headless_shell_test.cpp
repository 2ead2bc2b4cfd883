// The real velmora-headless process, driven through its standard streams.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "eventually.h"
#include "support/headless_process.h"
#include "support/launcher_fixture.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Fixture that starts one velmora-headless process per test, with its data folder, install folder
// and log kept inside a temporary folder that belongs to that test alone.
class HeadlessShellTest : public ::testing::Test {
 protected:
  // Builds the base environment, then lets each entry of `env` replace the base entry with the
  // same key. A std::nullopt value replaces it the same way, which is how a test leaves API or
  // game bases unset.
  HeadlessOptions options(std::map<std::string, std::optional<std::string>> env = {}) {
    HeadlessOptions o;
    o.log_file = dir_ / "stderr.log";
    o.environment = {
        {"XDG_DATA_HOME", (dir_ / "data").native()},
        {"VELMORA_INSTALL", (dir_ / "jeu").native()},
        {"VELMORA_SITE", "https://site.example/"},
        {"VELMORA_API", std::nullopt},
        {"VELMORA_JEU", std::nullopt},
        {"NO_COLOR", "1"},
        {"VELMORA_HEADLESS_START", std::nullopt},
    };
    for (auto& [k, v] : env) {
      o.environment[k] = v;
    }
    return o;
  }
  // A process that fails to start records its error and aborts the whole test binary, because no
  // test can go on without a running process.
  HeadlessProcess start(std::map<std::string, std::optional<std::string>> env = {}) {
    auto process = HeadlessProcess::start(options(std::move(env)));
    if (!process) {
      ADD_FAILURE() << process.error();
      std::abort();
    }
    return std::move(*process);
  }
  TempDir dir_;
};

// The shells read a call through one reader: a member given twice is refused as the JSON library
// refuses a record's field given twice, and the call is not run.
TEST_F(HeadlessShellTest, ACallWithARepeatedMemberIsRefusedAndNotRun) {
  auto launcher = start();
  // "cmd" is given twice with different commands: the reply must name the duplicate field, and
  // open_link must never run.
  launcher.send(R"({"id":1,"cmd":"overview","cmd":"open_link","args":{"link":"discord"}})");
  launcher.send(R"({"id":2,"cmd":"open_link","args":{"link":"discord"},"args":{"link":"account"}})");
  // With "id" itself repeated, the reply cannot carry either value, so it answers with "id":null.
  launcher.send(R"({"id":3,"id":4,"cmd":"overview"})");
  // A well-formed call after the three bad lines: once its reply arrives, every earlier line has
  // been answered.
  launcher.call(5, "overview");
  ASSERT_TRUE(launcher.reply(5));
  const std::vector<std::string> expected = {
      R"({"id":1,"error":"ligne illisible : champ « cmd » en double, ligne 1, colonne 26"})",
      R"({"id":2,"error":"ligne illisible : champ « args » en double, ligne 1, colonne 53"})",
      R"({"id":null,"error":"ligne illisible : champ « id » en double, ligne 1, colonne 9"})",
  };
  // Drops the last line, the reply to call 5. That leaves exactly the three refusals in order, so
  // any extra line, such as an "opened" line, fails the comparison.
  const std::vector<std::string> seen(launcher.seen().begin(), launcher.seen().end() - 1);
  EXPECT_EQ(seen, expected) << "nothing opened, nothing else answered";
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

// Progress that can no longer reach the page (nothing reads standard output any more) is logged,
// and the launcher goes on.
TEST_F(HeadlessShellTest, ProgressThatCannotBeWrittenIsLoggedAndTheLauncherGoesOn) {
  const RefusingPort site;
  auto launcher = start({{"VELMORA_SITE", site.url()}});
  // The update keeps sending progress after its reply, which is what makes a later write to
  // standard output possible.
  launcher.call(1, "update", R"({"full":false})");
  ASSERT_TRUE(launcher.reply(1));
  // From here nothing reads the process's standard output, so its next progress write fails with a
  // broken pipe.
  launcher.close_output();
  // Polls for up to 30 s, because the failed write comes from the running update and not from a
  // reply.
  EXPECT_TRUE(
      eventually([&] { return launcher.log().find("progression non transmise") != std::string::npos; }, 30s))
      << launcher.log();
  EXPECT_NE(launcher.log().find(R"(WARN launcher_lib: progression non transmise à la fenêtre error="sortie )"
                                R"(standard inutilisable : Broken pipe")"),
            std::string::npos)
      << launcher.log();
  // Exit status 0 after end of input shows that the failed write did not stop the shell.
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

TEST_F(HeadlessShellTest, OverviewAnswersTheFourMembers) {
  auto launcher = start();
  launcher.call(1, "overview");
  const auto reply = launcher.reply(1);
  ASSERT_TRUE(reply);
  const json::Value* ok = member(*reply, "ok");
  ASSERT_NE(ok, nullptr) << launcher.seen().back();
  // Exactly four members, with "update" first: the order of the keys is checked as well.
  ASSERT_EQ(ok->object().size(), 4u);
  EXPECT_EQ(ok->object()[0].key, "update");
  EXPECT_EQ(member(*member(*ok, "update"), "phase")->string(), "checking");
  // installDir echoes VELMORA_INSTALL from the fixture's environment.
  EXPECT_EQ(member(*ok, "installDir")->string(), (dir_ / "jeu").native());
  EXPECT_EQ(member(*ok, "version")->string(), "0.2.2");
  // Every base in the fixture's default environment is https, so the reply is not insecure.
  EXPECT_FALSE(member(*ok, "insecure")->boolean());
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

TEST_F(HeadlessShellTest, ShellErrorsForUnknownCommandsBadArgumentsAndBadLines) {
  auto launcher = start();
  launcher.call(1, "nope");
  launcher.call(2, "update", R"({"full":"oui"})");
  launcher.call(3, "open_link", R"({"link":"Account"})");
  launcher.send("not json");
  launcher.send(R"({"cmd":"overview"})");
  for (int id : {1, 2, 3}) {
    const auto reply = launcher.reply(id);
    ASSERT_TRUE(reply) << id;
    const json::Value* error = member(*reply, "error");
    ASSERT_NE(error, nullptr) << launcher.seen().back();
    EXPECT_EQ(error->type(), json::Value::Type::String) << launcher.seen().back();
  }
  // The two id-less lines (the text that is not JSON and the call without "id") are answered after
  // the three calls, each with a null id.
  for (int i = 0; i < 2; ++i) {
    const auto line = launcher.next();
    ASSERT_TRUE(line);
    EXPECT_TRUE(member(*line, "id")->is_null()) << launcher.seen().back();
    EXPECT_EQ(member(*line, "error")->type(), json::Value::Type::String);
  }
  // seen()[0] is the first line of output, the reply to call 1.
  EXPECT_NE(launcher.seen()[0].find("commande inconnue : nope"), std::string::npos) << launcher.seen()[0];
}

TEST_F(HeadlessShellTest, ALineOverSixteenMebibytesIsRefusedAndSkippedAndTheNextOneServed) {
  constexpr std::size_t kLineLimit = 16 * 1024 * 1024;
  auto launcher = start();
  // A call padded with blanks up to the limit itself is still served.
  std::string at_limit = R"({"id":1,"cmd":"overview"})";
  // The padded line is exactly kLineLimit bytes long (16777216), so a line at the limit still
  // counts as within it.
  at_limit.resize(kLineLimit, ' ');
  launcher.send(at_limit);
  const auto served = launcher.reply(1);
  ASSERT_TRUE(served);
  EXPECT_NE(member(*served, "ok"), nullptr) << launcher.seen().back();

  // 64 MiB that begin like a call: refused once, never run, and the shell goes on.
  std::string long_line = R"({"id":2,"cmd":"open_link","args":{"link":"account"}})";
  // 4 × 16 MiB = 64 MiB, well over the limit.
  long_line.resize(4 * kLineLimit, ' ');
  launcher.send(long_line);
  launcher.call(3, "overview");
  // The refusal comes before reply 3 and carries a null id, because the id inside the too-long
  // line is never read.
  const auto refused = launcher.next();
  ASSERT_TRUE(refused);
  ASSERT_NE(member(*refused, "id"), nullptr) << launcher.seen().back();
  EXPECT_TRUE(member(*refused, "id")->is_null()) << launcher.seen().back();
  EXPECT_EQ(member(*refused, "error")->string(), "ligne trop longue : plus de 16777216 octets");
  const auto next = launcher.reply(3);
  ASSERT_TRUE(next);
  EXPECT_NE(member(*next, "ok"), nullptr) << launcher.seen().back();
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
  // Drains the output until it stays silent for 1 s, so seen() holds every line before the checks
  // below.
  while (launcher.next(1s)) {
  }
  for (const auto& line : launcher.seen()) {
    EXPECT_EQ(line.find("opened"), std::string::npos) << line;
    // No line mentions id 2, so the refused call was neither run nor answered by its id.
    EXPECT_EQ(line.find("\"id\":2"), std::string::npos) << line;
  }
}

TEST_F(HeadlessShellTest, OpenLinkPrintsWhatItWouldOpen) {
  auto launcher = start();
  // The headless shell prints an "opened" line instead of opening anything, and prints it before
  // the reply.
  launcher.call(7, "open_link", R"({"link":"account"})");
  const auto opened = launcher.next();
  ASSERT_TRUE(opened);
  ASSERT_NE(member(*opened, "opened"), nullptr) << launcher.seen().back();
  // The link is built on the VELMORA_SITE base from the fixture.
  EXPECT_EQ(member(*opened, "opened")->string(), "https://site.example/compte.html");
  const auto reply = launcher.reply(7);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(member(*reply, "ok")->is_null());

  launcher.call(8, "open_install_dir");
  const auto folder = launcher.next();
  ASSERT_TRUE(folder);
  EXPECT_EQ(member(*folder, "opened")->string(), (dir_ / "jeu").native());
  // The fixture never creates dir_/jeu, so open_install_dir must have created it.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "jeu"));
}

TEST_F(HeadlessShellTest, StartLinesRunBeforeStandardInput) {
  // This line is answered with id 0 although the test never writes anything to standard input.
  auto launcher = start({{"VELMORA_HEADLESS_START", R"({"id":0,"cmd":"overview"})"}});
  const auto reply = launcher.reply(0);
  ASSERT_TRUE(reply);
  EXPECT_NE(member(*reply, "ok"), nullptr);
}

TEST_F(HeadlessShellTest, EndOfInputExitsZeroAndNothingButJsonOnStandardOutput) {
  auto launcher = start();
  launcher.call(1, "overview");
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
  while (launcher.next(1s)) {
  }
  for (const auto& line : launcher.seen()) {
    // Every line must parse as JSON, so nothing else, such as log text, reaches standard output.
    EXPECT_TRUE(json::parse(line)) << line;
  }
}

TEST_F(HeadlessShellTest, ARefusedSiteEndsTheSetupWithStatusOne) {
  // The surrounding blanks are trimmed, as the logged address shows, but the ftp scheme is still
  // refused, and the setup ends with status 1.
  auto launcher = start({{"VELMORA_SITE", " ftp://site.example/ "}});
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 1);
  EXPECT_NE(
      launcher.log().find("Réglages du lanceur invalides : adresse du site invalide : ftp://site.example"),
      std::string::npos)
      << launcher.log();
  // Waits 1 s for any line at all; no reply is allowed once the setup has failed.
  EXPECT_FALSE(launcher.next(1s)) << "no command may be served after a failed setup";
}

// One table row: each base is either given or std::nullopt for unset, along with the insecure flag
// that overview must report.
struct InsecureCase {
  std::string_view name;
  std::optional<std::string> site;
  std::optional<std::string> api;
  std::optional<std::string> game;
  bool insecure;
};

// Any of the three bases over plain HTTP is insecure: the game base serves the client that "Jouer"
// starts. An unset API or game base follows the site.
const InsecureCase kInsecureCases[] = {
    {"all_https", "https://site.example", std::nullopt, std::nullopt, false},
    {"site_http", "http://site.example", std::nullopt, std::nullopt, true},
    {"api_http", "https://site.example", "http://api.example", std::nullopt, true},
    {"game_http", "https://site.example", "https://api.example", "http://jeu.example", true},
    {"game_http_only", "https://site.example", std::nullopt, "http://site.example/jeu", true},
    {"game_https_site_http", "http://site.example", "https://api.example", "https://jeu.example", true},
    {"all_https_given", "https://site.example", "https://api.example", "https://jeu.example", false},
};

class InsecureTest : public HeadlessShellTest, public ::testing::WithParamInterface<InsecureCase> {};

TEST_P(InsecureTest, OverviewSaysWhetherAnyBaseIsPlainHttp) {
  const InsecureCase& c = GetParam();
  // Each field overrides the fixture's base entry, so a std::nullopt keeps that base unset.
  auto launcher = start({{"VELMORA_SITE", c.site}, {"VELMORA_API", c.api}, {"VELMORA_JEU", c.game}});
  launcher.call(1, "overview");
  const auto reply = launcher.reply(1);
  ASSERT_TRUE(reply) << launcher.log();
  const json::Value* ok = member(*reply, "ok");
  ASSERT_NE(ok, nullptr) << launcher.seen().back();
  EXPECT_EQ(member(*ok, "insecure")->boolean(), c.insecure);
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

// case_name is the name generator, so each row runs as its own named test.
INSTANTIATE_TEST_SUITE_P(Table, InsecureTest, ::testing::ValuesIn(kInsecureCases), case_name);

}  // namespace
}  // namespace velmora::testing
