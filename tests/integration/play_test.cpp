// Starting the game through the real launcher process: an update to "ready" from a release that
// the fixture site publishes, a ticket from its account API, and a recording client that writes
// down what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "eventually.h"
#include "release_builder.h"
#include "support/launcher_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ticket the fixture API hands out; after each signed-in run it is passed to expect_no_secret.
constexpr std::string_view kTicket = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The account reply expected from a successful connect as kZoe.
const Answer kZoeAccount = ok(R"({"username":"Zoé","eclats":120})");

// Joins the ticket member and any extra members with a comma. For example, extra
// `"behaviours":{…}` gives `"ticket":"…","behaviours":{…}`, handed to api_config.
std::string ticket_config(std::string_view extra = {}) {
  std::string members = R"("ticket":")" + std::string(kTicket) + "\"";
  if (!extra.empty()) {
    members += ",";
    members += extra;
  }
  return api_config(members);
}

// The helper program whose written record parse_record reads back.
fs::path recording_client() {
  return fs::path(VELMORA_BIN_DIR) / "velmora-recording-client";
}

// What the recording client wrote down.
struct ClientRecord {
  std::vector<std::string> arguments;
  std::string working_folder;
  std::vector<std::pair<int, std::string>> descriptors;  // number, target
  // A mask read as hex where signal n is bit n-1.
  std::uint64_t ignored_signals = 0;
  std::uint64_t blocked_signals = 0;
  std::string input;
};

// Reads newline-terminated lines; the record must end with "stdin N" followed by exactly N bytes,
// which become the input. An unknown line, a last line without a newline, a wrong byte count or a
// text with no stdin line all give nullopt.
std::optional<ClientRecord> parse_record(const std::string& text) {
  ClientRecord record;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) {
      return std::nullopt;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("arg ")) {
      record.arguments.push_back(line.substr(4));
    } else if (line.starts_with("cwd ")) {
      record.working_folder = line.substr(4);
    } else if (line.starts_with("fd ")) {
      // The line is "fd <number> <target>"; with no second space, the target is empty.
      const auto space = line.find(' ', 3);
      record.descriptors.emplace_back(std::stoi(line.substr(3, space - 3)),
                                      space == std::string::npos ? "" : line.substr(space + 1));
    } else if (line.starts_with("SigIgn:")) {
      // stoull skips the white space after the colon and reads base 16. For example,
      // "SigIgn:\t0000000000001000" gives 0x1000.
      record.ignored_signals = std::stoull(line.substr(7), nullptr, 16);
    } else if (line.starts_with("SigBlk:")) {
      record.blocked_signals = std::stoull(line.substr(7), nullptr, 16);
    } else if (line.starts_with("stdin ")) {
      const auto size = std::stoul(line.substr(6));
      // `at` never passes text.size(), because it is one past a newline found inside the text, so
      // this count of remaining bytes cannot wrap.
      if (text.size() - at != size) {
        return std::nullopt;
      }
      record.input = text.substr(at);
      // Returns as soon as the input is read, so the stdin line must come last.
      return record;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// This process's working folder for a scope (and so that of the children started meanwhile).
class WorkingFolder {
 public:
  // previous_ is taken before the change so the destructor can go back to it; copying is deleted
  // so that only one object restores the folder.
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

class PlayTest : public LauncherFixture {
 protected:
  // A failed publish is recorded as a non-fatal failure and yields an empty release, whose sha256
  // map holds no paths.
  PublishedRelease publish(const std::vector<PublishedFile>& files) {
    auto release = publish_release(site_root() / "jeu", files);
    EXPECT_TRUE(release) << (release ? "" : release.error());
    return release.value_or(PublishedRelease{});
  }

  // The launcher does not wait for the client: its record comes when it comes.
  std::optional<ClientRecord> wait_for_record() {
    // Polls for the record file for up to 30 s; a record that does not parse is reported with the
    // file's text.
    if (!eventually([&] { return fs::exists(client_record()); }, 30s)) {
      ADD_FAILURE() << "the client wrote no record";
      return std::nullopt;
    }
    auto record = parse_record(read_file(client_record()));
    EXPECT_TRUE(record) << read_file(client_record());
    return record;
  }

  // No client.exe here; the installed-client case adds it to these files.
  std::vector<PublishedFile> game_files() const {
    return {{"lisezmoi.txt", "Bon jeu !\n"}, {"game/data/carte.txt", "une carte\n"}};
  }
};

struct NotReadyCase {
  const char* name;
  bool signed_in;
  bool failed_update;  // else no update has run
};

void PrintTo(const NotReadyCase& c, std::ostream* out) {
  *out << c.name;
}

class PlayNotReadyTest : public PlayTest, public ::testing::WithParamInterface<NotReadyCase> {};

// Whether or not a session is held, play answers kNotUpToDate before asking for a ticket or
// starting a client.
TEST_P(PlayNotReadyTest, IsRefusedBeforeAnythingElse) {
  const NotReadyCase& c = GetParam();
  configure(ticket_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  if (c.signed_in) {
    ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, false)), kZoeAccount);
  }
  if (c.failed_update) {
    // Nothing is published: the release document is a 404.
    ASSERT_TRUE(update_until_done(*launcher).starts_with("failed: ")) << launcher->log();
  }

  EXPECT_EQ(ask(*launcher, "play"), command_error("error", kNotUpToDate));
  EXPECT_TRUE(requests_to("/api/lanceur/ticket").empty());
  EXPECT_FALSE(fs::exists(client_record()));

  close_and_wait(*launcher);
  if (c.signed_in) {
    expect_no_secret(*launcher, {std::string(kTicket)});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayNotReadyTest,
                         ::testing::Values(NotReadyCase{"BeforeAnyUpdateSignedIn", true, false},
                                           NotReadyCase{"BeforeAnyUpdateSignedOut", false, false},
                                           NotReadyCase{"AfterAFailedUpdate", true, true}),
                         case_name);

// With the game ready but no session, play answers signedOut without a single API request.
TEST_F(PlayTest, WithoutASessionAsksToSignIn) {
  configure(ticket_config());
  publish(game_files());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(update_until_done(*launcher), "ready") << launcher->log();

  EXPECT_EQ(play_once_ready(*launcher), command_error("signedOut", "Connectez-vous d'abord."));
  EXPECT_TRUE(api_requests().empty());
  close_and_wait(*launcher);
}

enum class ClientKind {
  Named,          // VELMORA_CLIENT holds its absolute path
  NamedRelative,  // VELMORA_CLIENT holds a path relative to the launcher's working folder
  Installed,      // client.exe of the release, VELMORA_CLIENT empty
};

struct StartCase {
  const char* name;
  ClientKind kind;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

class PlayStartTest : public PlayTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PlayStartTest, StartsTheClientWithTheTicketOnItsInput) {
  const StartCase& c = GetParam();
  configure(ticket_config());
  std::vector<PublishedFile> files = game_files();
  EnvChanges env;
  fs::path client;
  // The client is a copy of the recording client in a folder whose name holds a space, or the
  // release's own client.exe.
  if (c.kind == ClientKind::Installed) {
    files.push_back({"client.exe", read_file(recording_client())});
    ASSERT_GT(files.back().content.size(), 0u);
    client = install_dir() / "client.exe";
    // An empty VELMORA_CLIENT selects the installed client.exe.
    env["VELMORA_CLIENT"] = "";
  } else {
    client = dir() / "mon jeu" / "client-enregistreur";
    fs::create_directories(client.parent_path());
    fs::copy_file(recording_client(), client);
    // The relative form resolves only from dir(), hence the working folder set below.
    env["VELMORA_CLIENT"] = c.kind == ClientKind::Named ? client.native() : "mon jeu/client-enregistreur";
  }
  const PublishedRelease release = publish(files);
  // The launcher starts in the test's folder, where the relative path leads.
  std::optional<WorkingFolder> folder;
  if (c.kind == ClientKind::NamedRelative) {
    folder.emplace(dir().path());
  }
  // The folder is changed only while the launcher starts, so it inherits dir() and the rest of the
  // test runs in the previous folder.
  auto launcher = start_launcher(env);
  folder.reset();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, false)), kZoeAccount);
  ASSERT_EQ(update_until_done(*launcher), "ready") << launcher->log();
  // The launcher must grant the execute bit itself before starting the client, which is checked
  // after play.
  if (c.kind == ClientKind::Installed) {
    // As downloaded: no execute permission for anyone.
    fs::permissions(client, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
  }

  EXPECT_EQ(play_once_ready(*launcher), ok("null")) << launcher->log();

  const auto record = wait_for_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, std::vector<std::string>{"--lanceur"});
  // The client runs in the folder that holds it, compared with links resolved.
  EXPECT_EQ(record->working_folder, fs::canonical(client.parent_path()).native());
  // The ticket reaches the client only on its input, ended by a newline; the arguments stay
  // "--lanceur" alone.
  EXPECT_EQ(record->input, std::string(kTicket) + "\n");
  // Only the three standard streams, the output ones on the null device.
  ASSERT_EQ(record->descriptors.size(), 3u) << read_file(client_record());
  EXPECT_EQ(record->descriptors[0].first, 0);
  EXPECT_TRUE(record->descriptors[0].second.starts_with("pipe:")) << record->descriptors[0].second;
  EXPECT_EQ(record->descriptors[1], (std::pair<int, std::string>{1, "/dev/null"}));
  EXPECT_EQ(record->descriptors[2], (std::pair<int, std::string>{2, "/dev/null"}));
  // The launcher ignores SIGPIPE for itself; the game starts with default handling and no signal
  // blocked.
  EXPECT_EQ(record->ignored_signals & (std::uint64_t{1} << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(record->blocked_signals, 0u);

  const auto tickets = requests_to("/api/lanceur/ticket");
  ASSERT_EQ(tickets.size(), 1u);
  // The ticket request sends an empty JSON object and the same token as the account request.
  EXPECT_EQ(tickets[0].body, "{}");
  EXPECT_EQ(tokens_sent_to("/api/lanceur/ticket"), tokens_sent_to("/api/lanceur/compte"));
  EXPECT_NE(launcher->log().find("INFO launcher_lib::game: jeu lancé pid="), std::string::npos)
      << launcher->log();

  if (c.kind == ClientKind::Installed) {
    struct stat info {};
    ASSERT_EQ(::stat(client.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    // Granting the execute bit leaves the installation as the install state knows it.
    ASSERT_EQ(update_until_done(*launcher), "ready") << launcher->log();
    // Objects are served under /jeu/objets/<first two hash characters>/<hash>. A single request
    // means the second update did not fetch client.exe again after its mode changed.
    const std::string object =
        "/jeu/objets/" + release.sha256.at("client.exe").substr(0, 2) + "/" + release.sha256.at("client.exe");
    EXPECT_EQ(requests_to(object).size(), 1u);
  }

  close_and_wait(*launcher);
  expect_no_secret(*launcher, {std::string(kTicket)});
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayStartTest,
                         ::testing::Values(StartCase{"NamedByTheEnvironment", ClientKind::Named},
                                           StartCase{"NamedByARelativePath", ClientKind::NamedRelative},
                                           StartCase{"InstalledWithoutExecutePermission",
                                                     ClientKind::Installed}),
                         case_name);

struct MissingCase {
  const char* name;
  bool folder;  // VELMORA_CLIENT names a folder; else client.exe is not installed
};

void PrintTo(const MissingCase& c, std::ostream* out) {
  *out << c.name;
}

class PlayMissingClientTest : public PlayTest, public ::testing::WithParamInterface<MissingCase> {};

// The ticket is fetched first, then the missing client is reported; the session survives, so play
// can be retried.
TEST_P(PlayMissingClientTest, IsReportedAfterTheTicketAndKeepsTheSession) {
  const MissingCase& c = GetParam();
  configure(ticket_config());
  publish(game_files());
  fs::path client = install_dir() / "client.exe";
  EnvChanges env;
  if (c.folder) {
    client = dir() / "un dossier";
    fs::create_directories(client);
    env["VELMORA_CLIENT"] = client.native();
  }
  auto launcher = start_launcher(env);
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, false)), kZoeAccount);
  ASSERT_EQ(update_until_done(*launcher), "ready") << launcher->log();

  // The message names the client path as the launcher was given it, a folder included.
  const Answer missing = command_error("error", "Le jeu n'a pas pu être lancé : " + client.native() +
                                                    " est introuvable : vérifiez les fichiers");
  EXPECT_EQ(play_once_ready(*launcher), missing);
  EXPECT_EQ(requests_to("/api/lanceur/ticket").size(), 1u);
  // The session is still held: the next try fetches a ticket with it again.
  EXPECT_EQ(ask(*launcher, "play"), missing);
  const auto account = tokens_sent_to("/api/lanceur/compte");
  // Both ticket requests carry the one token the connect's account request used.
  EXPECT_EQ(tokens_sent_to("/api/lanceur/ticket"), (std::vector<std::string>{account.at(0), account.at(0)}));
  EXPECT_FALSE(fs::exists(client_record()));

  close_and_wait(*launcher);
  expect_no_secret(*launcher, {std::string(kTicket)});
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayMissingClientTest,
                         ::testing::Values(MissingCase{"NotInstalled", false}, MissingCase{"AFolder", true}),
                         case_name);

// Connects with the session kept (the true argument); kept_secret then holds a copy.
TEST_F(PlayTest, ATicketRefusedWith401DropsTheSessionAndTheKeptCopy) {
  configure(ticket_config());
  publish(game_files());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, true)), kZoeAccount);
  ASSERT_TRUE(kept_secret());
  ASSERT_EQ(update_until_done(*launcher), "ready") << launcher->log();
  // Reconfigured only after the update, so only the ticket request meets the 401.
  configure(ticket_config(
      R"("behaviours":{"ticket":{"status":401,"json":{"message":"Session expirée : reconnectez-vous."}}})"));

  EXPECT_EQ(play_once_ready(*launcher), command_error("signedOut", "Session expirée : reconnectez-vous."));
  EXPECT_EQ(kept_secret(), std::nullopt);
  // restore answers null without any account request, since the kept copy is gone; the one account
  // request counted is the connect's.
  EXPECT_EQ(ask(*launcher, "restore"), ok("null"));
  EXPECT_EQ(requests_to("/api/lanceur/compte").size(), 1u) << "nothing held any more";

  close_and_wait(*launcher);
  // No session is held at exit, so no sign-out request is sent.
  EXPECT_TRUE(requests_to("/api/lanceur/deconnexion").empty());
  EXPECT_FALSE(fs::exists(client_record()));
  expect_no_secret(*launcher);
}

}  // namespace
}  // namespace velmora::testing
