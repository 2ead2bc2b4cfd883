// A base address whose name never resolves: its requests fail at their 20 s limit, and nothing else
// waits for the lookup, neither the transfers of the other bases nor the exit step's sign-out.
//
// The name server swallows queries. It listens on an address of 127.0.0.0/8 that only the
// launcher's private mount namespace names, in a resolv.conf bound over /etc/resolv.conf there;
// its time-out and attempts make one lookup last a minute, well past the request limit, as glibc's
// defaults do with three dead name servers. The other bases are the fixture site's IP address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "case_name.h"
#include "eventually.h"
#include "local_net.h"
#include "release_builder.h"
#include "support/launcher_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDeadName = "injoignable.velmora.test";

class NameLookupTest : public LauncherFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "a name server on port 53 and a bind mount over /etc/resolv.conf need root";
    }
    if (std::system("unshare --mount --propagation private true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "no private mount namespace here (unshare --mount refused)";
    }
    LauncherFixture::SetUp();
    auto server = SilentNameServer::start();
    ASSERT_TRUE(server) << server.error();
    name_server_.emplace(std::move(*server));
    std::ofstream(resolv_conf()) << "nameserver " << name_server_->address() << "\n"
                                 << "options timeout:30 attempts:2\n";
  }

  [[nodiscard]] fs::path resolv_conf() const { return dir() / "resolv.conf"; }

  // A base address on the fixture site's port whose name never resolves.
  [[nodiscard]] std::string dead_base() {
    return "http://" + std::string(kDeadName) + ":" + std::to_string(site().port());
  }

  // velmora-headless in a mount namespace of its own, where /etc/resolv.conf names the silent server.
  std::optional<HeadlessProcess> start_behind_silent_dns(const EnvChanges& changes) {
    HeadlessOptions options;
    options.program = "/usr/bin/unshare";
    options.arguments = {"--mount",
                         "--propagation",
                         "private",
                         "/bin/sh",
                         "-c",
                         R"(mount --bind "$1" /etc/resolv.conf && exec "$2")",
                         "sh",
                         resolv_conf().native(),
                         (fs::path(VELMORA_BIN_DIR) / "velmora-headless").native()};
    options.environment = environment(changes);
    options.log_file = dir() / "launcher-dns.log";
    auto started = HeadlessProcess::start(std::move(options));
    if (!started) {
      ADD_FAILURE() << started.error();
      return std::nullopt;
    }
    return std::move(*started);
  }

  // Waits for the reply to `id` and checks that it is the unreachable error, given at the request
  // limit: sooner, the lookup did not hang and the test would show nothing.
  void expect_unreachable_at_the_limit(HeadlessProcess& launcher, int id, Clock::time_point sent) {
    const auto reply = launcher.reply(id, 60s);
    const auto elapsed = Clock::now() - sent;
    ASSERT_TRUE(reply) << launcher.log();
    EXPECT_EQ(launcher.seen().back(), R"({"id":)" + std::to_string(id) +
                                          R"(,"error":{"kind":"unreachable","message":")" +
                                          std::string(kUnreachable) + R"("}})");
    EXPECT_GE(elapsed, 19s) << "the name did not hang: is the silent name server the one resolv.conf names?";
  }

 private:
  std::optional<SilentNameServer> name_server_;
};

// ---------------------------------------------------------------------------------------------
// The API base is the dead name; the site and the game content are the fixture's IP address.

enum class UpdateStarts { AfterTheSignIn, WhileTheSignInWaits };

struct DeadApiCase {
  const char* name;
  UpdateStarts update;
};

void PrintTo(const DeadApiCase& c, std::ostream* out) {
  *out << c.name;
}

class DeadApiTest : public NameLookupTest, public ::testing::WithParamInterface<DeadApiCase> {
 protected:
  bool needs_secret_service() const override { return true; }
};

TEST_P(DeadApiTest, TheSignInFailsAtItsLimitAndTheUpdateDoesNotWaitForIt) {
  const DeadApiCase& c = GetParam();
  ASSERT_TRUE(publish_release(site_root() / "jeu", {{"client.exe", "#!/bin/sh\nexit 0\n"},
                                                    {"game/donnees/a.bin", std::string(200'000, 'a')},
                                                    {"game/b.txt", "bbb"}}));
  const bool held = c.update == UpdateStarts::WhileTheSignInWaits;
  if (held) {
    ASSERT_TRUE(site().set_faults(R"({"/jeu/objets/*": {"hold": true}})"));
  }
  auto launcher = start_behind_silent_dns({{"VELMORA_API", dead_base()}});
  ASSERT_TRUE(launcher);

  const auto signing_in = Clock::now();
  launcher->call(101, "connect", connect_args(kZoe, false));
  if (held) {
    // Late enough that the download's own 20 s limit ends well after the sign-in's.
    std::this_thread::sleep_for(5s);
    launcher->call(102, "update", R"({"full":false})");
    ASSERT_TRUE(eventually(
        [&] {
          const auto requests = site().requests();
          return requests && std::any_of(requests->begin(), requests->end(), [](const LoggedRequest& r) {
                   return r.path.starts_with("/jeu/objets/");
                 });
        },
        30s))
        << "no download began";
  }
  expect_unreachable_at_the_limit(*launcher, 101, signing_in);

  std::string outcome;
  const auto updating = Clock::now();
  if (held) {
    // The download that was waiting for its answer goes on at once.
    ASSERT_TRUE(site().release_held());
    outcome = final_outcome(*launcher, 60s);
  } else {
    outcome = update_until_done(*launcher);
  }
  const auto elapsed = Clock::now() - updating;
  EXPECT_EQ(outcome, "ready") << launcher->log();
  // Alone it takes a fraction of a second; a network thread held by the lookup stalls it for tens.
  EXPECT_LT(elapsed, 10s);
  EXPECT_EQ(read_file(install_dir() / "game" / "b.txt"), "bbb");
  close_and_wait(*launcher);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadApiTest,
                         ::testing::Values(DeadApiCase{"UpdateAfterTheSignIn", UpdateStarts::AfterTheSignIn},
                                           DeadApiCase{"DownloadRunningWhenTheSignInIsGivenUp",
                                                       UpdateStarts::WhileTheSignInWaits}),
                         case_name);

// ---------------------------------------------------------------------------------------------
// The site base (the news) is the dead name; the API is the fixture's IP address, so a session is
// held when the window closes.

enum class Closed { WhileTheLookupHangs, OnceItIsGivenUp };

struct DeadSiteCase {
  const char* name;
  Closed closed;
};

void PrintTo(const DeadSiteCase& c, std::ostream* out) {
  *out << c.name;
}

class DeadSiteTest : public NameLookupTest, public ::testing::WithParamInterface<DeadSiteCase> {};

TEST_P(DeadSiteTest, TheExitSignOutReachesTheSite) {
  const DeadSiteCase& c = GetParam();
  configure(api_config());
  auto launcher = start_behind_silent_dns(
      {{"VELMORA_SITE", dead_base()}, {"VELMORA_API", site().url()}, {"VELMORA_JEU", site().url("/jeu")}});
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, false)).member, "ok") << launcher->log();
  const std::vector<std::string> held = tokens_sent_to("/api/lanceur/compte");
  ASSERT_EQ(held.size(), 1u);

  const auto loading = Clock::now();
  launcher->call(201, "news");
  if (c.closed == Closed::WhileTheLookupHangs) {
    std::this_thread::sleep_for(2s);
  } else {
    expect_unreachable_at_the_limit(*launcher, 201, loading);
  }

  const auto closing = Clock::now();
  launcher->close_input();
  EXPECT_EQ(launcher->wait(30s), 0) << launcher->log();
  // The sign-out is given 3 s; this bound only catches a launcher that waits on the lookup.
  EXPECT_LT(Clock::now() - closing, 10s);
  EXPECT_EQ(tokens_sent_to("/api/lanceur/deconnexion"), held) << launcher->log();
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadSiteTest,
                         ::testing::Values(DeadSiteCase{"WhileTheLookupHangs", Closed::WhileTheLookupHangs},
                                           DeadSiteCase{"OnceTheLookupIsGivenUp", Closed::OnceItIsGivenUp}),
                         case_name);

}  // namespace
}  // namespace velmora::testing
