// The world of one end-to-end test: the fixture site on 127.0.0.1 (account API, news, static files
// from site_root() — publish a release into site_root() / "jeu"), private HOME, XDG folders and
// install folder, and the one private Secret Service of the test program, shared by every test
// (started by the first test that asks for it, stopped after the last one). SetUp empties the
// launcher's credential item, so a test starts with nothing kept.
//
// Use from the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_server.h"
#include "headless_process.h"
#include "temp_dir.h"
#include "velmora/base/unique_fd.h"

namespace velmora::testing {

using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Two accounts of the fixture site's API, for the "accounts" member of its configuration.
struct SiteAccount {
  const char* login;
  const char* password;
  const char* username;  // as the site writes it
};
inline constexpr SiteAccount kZoe{"zoe", "mdp-zoe-5f3a9c71", "Zoé"};  // balance 120
inline constexpr SiteAccount kBob{"bob", "mdp-bob-8d1e77b2", "Bob"};  // no balance

// {"api":{"accounts":[zoe, bob], <extra>}} for FixtureServer::configure.
[[nodiscard]] std::string api_config(std::string_view extra = {});

// The connect arguments for `account` as typed (`typed_login` in place of its login when given).
[[nodiscard]] std::string connect_args(const SiteAccount& account, bool remember,
                                       std::optional<std::string_view> typed_login = {});

// What a command answered: the member "ok" or "error" of its reply line and that member's JSON
// exactly as written, e.g. ok {"username":"Zoé","eclats":120}.
struct Answer {
  std::string member;
  std::string json;
  bool operator==(const Answer&) const = default;
};
[[nodiscard]] Answer ok(std::string json);
[[nodiscard]] Answer command_error(std::string_view kind, std::string_view message);
void PrintTo(const Answer& answer, std::ostream* out);

inline constexpr std::string_view kUnreachable =
    "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez.";
inline constexpr std::string_view kNotUpToDate =
    "Le jeu n'est pas encore à jour : attendez la fin de la mise à jour.";

// A port of 127.0.0.1 held bound without listening: connections to it are refused, and no other
// server can take it while this lives.
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  [[nodiscard]] std::string url() const;

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// The credential item as the launcher keeps it, read and written behind its back.
[[nodiscard]] std::optional<std::string> kept_secret();
void keep_secret(std::string_view secret);
void forget_secret();

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // A test that never touches the credential store may do without the Secret Service.
  virtual bool needs_secret_service() const { return true; }

  [[nodiscard]] const TempDir& dir() const { return dir_; }
  [[nodiscard]] FixtureServer& site() { return *site_; }
  [[nodiscard]] std::filesystem::path site_root() const { return dir_ / "site"; }
  [[nodiscard]] std::filesystem::path install_dir() const { return dir_ / "installation"; }
  // Where the recording client writes what it was given.
  [[nodiscard]] std::filesystem::path client_record() const { return dir_ / "client-record"; }

  // The launcher's environment: the site for site, API and game content (VELMORA_JEU is
  // site_root() / "jeu"), the private folders and bus; `changes` on top.
  [[nodiscard]] EnvChanges environment(const EnvChanges& changes = {}) const;
  // A started velmora-headless (the test fails and the launcher is absent when it cannot start).
  [[nodiscard]] std::optional<HeadlessProcess> start_launcher(const EnvChanges& changes = {});
  // The same as the user `user` (setpriv, so the test must run as root), with `home` for its home
  // and its data, settings and cache folders.
  [[nodiscard]] std::optional<HeadlessProcess> start_launcher_as(uid_t user,
                                                                 const std::filesystem::path& home);

  void configure(std::string_view config_json);
  // Empties the site's request log and state (the secrets sent so far are still looked for).
  void reset_site();
  // What the launcher sent to the site, by exact path ("/api/lanceur/compte").
  [[nodiscard]] std::vector<LoggedRequest> requests_to(std::string_view path);
  // Every request under /api/.
  [[nodiscard]] std::vector<LoggedRequest> api_requests();
  // The bearer token of each request to `path`, in order.
  [[nodiscard]] std::vector<std::string> tokens_sent_to(std::string_view path);

  // Sends `command` with a fresh id and waits for its reply.
  [[nodiscard]] Answer ask(HeadlessProcess& launcher, std::string_view command, std::string_view args = {});
  // Runs `update` and reads its events up to the last one: "ready", or "failed: <message>".
  [[nodiscard]] std::string update_until_done(HeadlessProcess& launcher);
  // Reads events up to the next final record, for at most `limit`: "ready", "failed: <message>",
  // or "no end of update".
  [[nodiscard]] static std::string final_outcome(HeadlessProcess& launcher, std::chrono::milliseconds limit);
  // `play`, asked again for a while as long as it answers that the game is not up to date.
  [[nodiscard]] Answer play_once_ready(HeadlessProcess& launcher);

  // Closes standard input (the window closes), expects exit status 0 and reads the rest of the
  // output, so that seen() then holds every line the launcher wrote.
  void close_and_wait(HeadlessProcess& launcher);
  // Neither the log nor any output line read so far holds a password or token sent to the site or
  // one of `others`.
  void expect_no_secret(const HeadlessProcess& launcher, const std::vector<std::string>& others = {});

 private:
  TempDir dir_;
  std::optional<FixtureServer> site_;
  std::optional<std::string> bus_address_;
  int next_id_ = 1;
  std::vector<std::string> secrets_sent_;

  // Notes the passwords and tokens of the site's request log.
  void collect_secrets(const std::vector<LoggedRequest>& requests);
  [[nodiscard]] std::vector<LoggedRequest> all_requests();
};

}  // namespace velmora::testing
