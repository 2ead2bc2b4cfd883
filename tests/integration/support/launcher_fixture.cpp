/*
 * Builds each end-to-end test's surroundings: a fixture web site, private folders, environment
 * variables and, when needed, the shared Secret Service bus. It then starts velmora-headless under
 * that environment and talks to it through HeadlessProcess. next_id_ supplies both command ids and
 * log file numbers, so every launcher gets its own log. Every read of the site's request log
 * passes through all_requests, which gathers bearer tokens and login passwords into secrets_sent_.
 * expect_no_secret later searches the launcher's log and output lines for them. Free functions
 * read, write and remove the launcher's credential item directly.
 */
#include "launcher_fixture.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "eventually.h"
#include "platform/credential_store.h"
#include "secret_service.h"
#include "velmora/json/json.h"

namespace velmora::testing {

namespace {

using namespace std::chrono_literals;

// The store is a function-local static, built on first use and shared by every test. Failing to
// open the item records a non-fatal failure and gives nullopt.
std::optional<platform::CredentialEntry> credential_item() {
  static const platform::CredentialStore store(platform::CredentialStoreOptions{.label = "test"});
  auto entry = store.open("Velmora Lanceur", "session");
  if (!entry) {
    ADD_FAILURE() << "credential store: " << entry.error().description;
    return std::nullopt;
  }
  return *entry;
}

// Writes text as a quoted, escaped JSON string, so names such as Zoé or any quote in a password
// still give valid JSON.
std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

}  // namespace

// extra is spliced inside the "api" object after the accounts array, then both objects are closed.
// For example, extra "down":true gives {"api":{"accounts":[...],"down":true}}. Only the first
// account (kZoe) gets eclats 120.
std::string api_config(std::string_view extra) {
  std::string config =
      fmt::format(R"({{"api":{{"accounts":[{{"login":{},"password":{},"username":{},"eclats":120}},)"
                  R"({{"login":{},"password":{},"username":{}}}])",
                  json_text(kZoe.login), json_text(kZoe.password), json_text(kZoe.username),
                  json_text(kBob.login), json_text(kBob.password), json_text(kBob.username));
  if (!extra.empty()) {
    config += ",";
    config += extra;
  }
  return config + "}}";
}

std::string connect_args(const SiteAccount& account, bool remember,
                         std::optional<std::string_view> typed_login) {
  // typed_login, when given, replaces the account's login as the username sent; remember is
  // formatted by fmt as true or false.
  return fmt::format(R"({{"username":{},"password":{},"remember":{}}})",
                     json_text(typed_login.value_or(account.login)), json_text(account.password), remember);
}

Answer ok(std::string json) {
  return {"ok", std::move(json)};
}

// Answer compares the JSON text exactly, so this kind-then-message order must match the launcher's
// output byte for byte.
Answer command_error(std::string_view kind, std::string_view message) {
  return {"error", fmt::format(R"({{"kind":{},"message":{}}})", json_text(kind), json_text(message))};
}

// Lets gtest print an Answer in failure messages.
void PrintTo(const Answer& answer, std::ostream* out) {
  *out << answer.member << " " << answer.json;
}

// sin_port is zero, so bind takes a free loopback port, which getsockname reads back. With no
// listen, connections are refused. A constructor cannot report failure, so any error aborts the
// test program.
RefusingPort::RefusingPort() {
  fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd_.valid() || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("RefusingPort");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
}

std::string RefusingPort::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Gives nullopt both when nothing is kept and when the store fails. A Missing fault is the
// expected empty case; any other fault fails the test.
std::optional<std::string> kept_secret() {
  const auto item = credential_item();
  if (!item) {
    return std::nullopt;
  }
  auto secret = item->read();
  if (!secret) {
    EXPECT_EQ(secret.error().fault, platform::CredentialFault::Missing) << secret.error().description;
    return std::nullopt;
  }
  return std::string(secret->view());
}

void keep_secret(std::string_view secret) {
  if (const auto item = credential_item()) {
    const auto written = item->write(SecretText(secret));
    EXPECT_TRUE(written) << written.error().description;
  }
}

// Removing an absent item counts as success, so SetUp can call this whether or not anything is
// kept.
void forget_secret() {
  if (const auto item = credential_item()) {
    const auto removed = item->remove();
    EXPECT_TRUE(removed || removed.error().fault == platform::CredentialFault::Missing)
        << removed.error().description;
  }
}

// The site root must exist before the server starts serving from it. An ASSERT failure here ends
// the test before its body runs.
void LauncherFixture::SetUp() {
  if (needs_secret_service()) {
    const auto& service = shared_secret_service();
    ASSERT_TRUE(service) << "no Secret Service: " << service.error();
    bus_address_ = (*service)->bus_address();
    forget_secret();
  }
  std::filesystem::create_directories(site_root());
  auto site = FixtureServer::start({.root = site_root(), .config_json = {}});
  ASSERT_TRUE(site) << site.error();
  site_.emplace(std::move(*site));
}

// Points the launcher at the private folders and the fixture site. The nullopt entries remove
// inherited variables such as VELMORA_API or LOCALAPPDATA. bus_address_ is nullopt without a
// Secret Service, which removes DBUS_SESSION_BUS_ADDRESS. A change replaces the default of the
// same name, and nullopt there removes the variable.
EnvChanges LauncherFixture::environment(const EnvChanges& changes) const {
  EnvChanges env = {
      {"HOME", (dir_ / "home").native()},
      {"XDG_DATA_HOME", (dir_ / "data").native()},
      {"XDG_CONFIG_HOME", (dir_ / "config").native()},
      {"XDG_CACHE_HOME", (dir_ / "cache").native()},
      {"LOCALAPPDATA", std::nullopt},
      {"VELMORA_INSTALL", install_dir().native()},
      {"VELMORA_SITE", site_->url()},
      {"VELMORA_API", std::nullopt},
      {"VELMORA_JEU", site_->url("/jeu")},
      {"VELMORA_CLIENT", std::nullopt},
      {"VELMORA_LOG", std::nullopt},
      {"VELMORA_HEADLESS_START", std::nullopt},
      {"VELMORA_HEADLESS_PICK", std::nullopt},
      {"NO_COLOR", "1"},
      {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
      {"VELMORA_TEST_CLIENT_RECORD", client_record().native()},
  };
  for (const auto& [name, value] : changes) {
    env[name] = value;
  }
  return env;
}

std::optional<HeadlessProcess> LauncherFixture::start_launcher(const EnvChanges& changes) {
  HeadlessOptions options;
  options.environment = environment(changes);
  // next_id_ also numbers commands, so log names are unique but not consecutive.
  options.log_file = dir_ / fmt::format("launcher-{}.log", next_id_++);
  auto launcher = HeadlessProcess::start(std::move(options));
  if (!launcher) {
    ADD_FAILURE() << launcher.error();
    return std::nullopt;
  }
  return std::move(*launcher);
}

std::optional<HeadlessProcess> LauncherFixture::start_launcher_as(uid_t user,
                                                                  const std::filesystem::path& home) {
  HeadlessOptions options;
  // setpriv is the program run, and velmora-headless's path comes after "--" as its argument. home
  // overrides the four folder variables; everything else matches environment().
  options.program = "/usr/bin/setpriv";
  options.arguments = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user), "--clear-groups",
                       "--", (std::filesystem::path(VELMORA_BIN_DIR) / "velmora-headless").native()};
  options.environment = environment({{"HOME", home.native()},
                                     {"XDG_DATA_HOME", (home / "data").native()},
                                     {"XDG_CONFIG_HOME", (home / "config").native()},
                                     {"XDG_CACHE_HOME", (home / "cache").native()}});
  options.log_file = dir_ / fmt::format("launcher-{}.log", next_id_++);
  auto launcher = HeadlessProcess::start(std::move(options));
  if (!launcher) {
    ADD_FAILURE() << launcher.error();
    return std::nullopt;
  }
  return std::move(*launcher);
}

void LauncherFixture::configure(std::string_view config_json) {
  const auto configured = site_->configure(config_json);
  ASSERT_TRUE(configured) << configured.error();
}

// Reads the log first so the secrets of the requests about to be erased stay in secrets_sent_.
void LauncherFixture::reset_site() {
  (void)all_requests();
  const auto reset = site_->reset();
  ASSERT_TRUE(reset) << reset.error();
}

std::vector<LoggedRequest> LauncherFixture::all_requests() {
  auto requests = site_->requests();
  if (!requests) {
    ADD_FAILURE() << requests.error();
    return {};
  }
  collect_secrets(*requests);
  return std::move(*requests);
}

void LauncherFixture::collect_secrets(const std::vector<LoggedRequest>& requests) {
  for (const auto& request : requests) {
    // substr(7) drops the 7 characters of "Bearer ".
    if (const auto bearer = request.header("Authorization"); bearer && bearer->starts_with("Bearer ")) {
      secrets_sent_.push_back(bearer->substr(7));
    }
    if (request.path == "/api/lanceur/connexion") {
      if (const auto body = json::parse(request.body)) {
        if (const json::Value* password = member(*body, "password");
            password != nullptr && password->type() == json::Value::Type::String) {
          secrets_sent_.push_back(password->string());
        }
      }
    }
  }
}

std::vector<LoggedRequest> LauncherFixture::requests_to(std::string_view path) {
  auto requests = all_requests();
  std::erase_if(requests, [path](const LoggedRequest& r) { return r.path != path; });
  return requests;
}

std::vector<LoggedRequest> LauncherFixture::api_requests() {
  auto requests = all_requests();
  std::erase_if(requests, [](const LoggedRequest& r) { return !r.path.starts_with("/api/"); });
  return requests;
}

std::vector<std::string> LauncherFixture::tokens_sent_to(std::string_view path) {
  std::vector<std::string> tokens;
  for (const auto& request : requests_to(path)) {
    const auto bearer = request.header("Authorization");
    // "(none)" stands for a missing or non-bearer header, so each position still matches one
    // request.
    tokens.push_back(bearer && bearer->starts_with("Bearer ") ? bearer->substr(7) : "(none)");
  }
  return tokens;
}

Answer LauncherFixture::ask(HeadlessProcess& launcher, std::string_view command, std::string_view args) {
  const int id = next_id_++;
  launcher.call(id, command, args);
  if (!launcher.reply(id)) {
    return {"no reply", std::string(command)};
  }
  // {"id":N,"<member>":<json>}
  const std::string& line = launcher.seen().back();
  const std::string prefix = fmt::format(R"({{"id":{},")", id);
  // Parses the line as text so the member's JSON is kept exactly as written; this needs the id
  // first and no spaces. For {"id":4,"ok":{"a":1}} the prefix is 9 characters, the member is "ok",
  // and the JSON runs from after the colon to just before the final brace: {"a":1}.
  const auto name_end = line.find("\":", prefix.size());
  if (!line.starts_with(prefix) || name_end == std::string::npos || !line.ends_with("}")) {
    return {"unexpected line", line};
  }
  return {line.substr(prefix.size(), name_end - prefix.size()),
          line.substr(name_end + 2, line.size() - name_end - 3)};
}

std::string LauncherFixture::update_until_done(HeadlessProcess& launcher) {
  // The update's reply is not awaited; final_outcome reads its events instead, for up to 300
  // seconds.
  launcher.call(next_id_++, "update", R"({"full":false})");
  return final_outcome(launcher, 300s);
}

std::string LauncherFixture::final_outcome(HeadlessProcess& launcher, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, the loop stops without calling next.
    const auto line = left > 0ms ? launcher.next(left) : std::nullopt;
    if (!line) {
      break;
    }
    const json::Value* payload = member(*line, "payload");
    const json::Value* phase = payload != nullptr ? member(*payload, "phase") : nullptr;
    // Lines without a string payload.phase, replies included, are skipped.
    if (phase == nullptr || phase->type() != json::Value::Type::String) {
      continue;
    }
    if (phase->string() == "ready") {
      return "ready";
    }
    if (phase->string() == "failed") {
      const json::Value* message = member(*payload, "message");
      // A failed phase without a string message gives "failed: ".
      return "failed: " +
             (message != nullptr && message->type() == json::Value::Type::String ? message->string() : "");
    }
  }
  return "no end of update";
}

Answer LauncherFixture::play_once_ready(HeadlessProcess& launcher) {
  const Answer not_ready = command_error("error", kNotUpToDate);
  Answer answer;
  // The caller checks the last answer; each try is a command, so they come at a slower pace.
  eventually(
      [&] {
        answer = ask(launcher, "play");
        return answer != not_ready;
      },
      10s, 50ms);
  return answer;
}

void LauncherFixture::close_and_wait(HeadlessProcess& launcher) {
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0) << launcher.log();
  // Drains the output until its end or 5 s of silence.
  while (launcher.next(5s)) {
  }
}

void LauncherFixture::expect_no_secret(const HeadlessProcess& launcher,
                                       const std::vector<std::string>& others) {
  (void)all_requests();
  std::vector<std::string> secrets = secrets_sent_;
  secrets.insert(secrets.end(), others.begin(), others.end());
  // An empty list would make the check pass without testing anything.
  ASSERT_FALSE(secrets.empty()) << "a test that handles no secret has nothing to look for";
  const std::string log = launcher.log();
  for (const auto& secret : secrets) {
    // A string this short could turn up by chance in unrelated text.
    ASSERT_GE(secret.size(), 8u) << "too short to look for: " << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret " << secret << " in the log:\n" << log;
    for (const auto& line : launcher.seen()) {
      EXPECT_EQ(line.find(secret), std::string::npos) << "secret " << secret << " in output: " << line;
    }
  }
}

}  // namespace velmora::testing
