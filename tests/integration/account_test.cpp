// Signing in and out through the real launcher process: the fixture site's account API and a real
// Secret Service holding the kept session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "case_name.h"
#include "support/launcher_fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The exact replies the launcher gives to account commands. Bob's null `eclats` checks that a null
// field comes back as null, and kNull is the answer when no account is held.
const Answer kZoeAccount = ok(R"({"username":"Zoé","eclats":120})");
const Answer kBobAccount = ok(R"({"username":"Bob","eclats":null})");
const Answer kNull = ok("null");

// Builds the credential-store text by plain concatenation with no escaping, so it only matches
// names and tokens without quotes or backslashes.
std::string session_secret(std::string_view token, std::string_view username) {
  return "{\"token\":\"" + std::string(token) + "\",\"username\":\"" + std::string(username) + "\"}";
}

// The INFO event of a sign-in, as the whole rest of its line.
std::string connected_event(std::string_view username, bool remembered) {
  // The match runs through the newline, so any field logged after `remembered` would make the
  // search fail.
  return "INFO launcher_lib: compte connecté compte=\"" + std::string(username) +
         "\" remembered=" + (remembered ? "true" : "false") + "\n";
}

class AccountTest : public LauncherFixture {};

struct ConnectCase {
  const char* name;
  const SiteAccount* account;
  std::string typed_login;  // as typed in the form
  bool remember;
  bool kept_before;  // an earlier sign-in is kept in the credential store
  // The expected answer to the connect command.
  Answer reply;
};

// Prints only the case name, so gtest's failure output names the case instead of dumping the
// struct's bytes.
void PrintTo(const ConnectCase& c, std::ostream* out) {
  *out << c.name;
}

class ConnectTest : public AccountTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, AnswersTheAccountAndKeepsTheSessionOnlyWhenAsked) {
  const ConnectCase& c = GetParam();
  configure(api_config());
  // Built in every case, even when it is not kept, so that the final expect_no_secret check always
  // covers the earlier token.
  const std::string earlier = session_secret("tok-earlier-4c2b9e", "Ancien");
  if (c.kept_before) {
    keep_secret(earlier);
  }
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);

  EXPECT_EQ(ask(*launcher, "connect", connect_args(*c.account, c.remember, c.typed_login)), c.reply);

  const auto sign_ins = requests_to("/api/lanceur/connexion");
  ASSERT_EQ(sign_ins.size(), 1u);
  // The body carries the account's stored login, not typed_login, so in UserNameSentTrimmed the
  // padded text must arrive trimmed to "bob".
  EXPECT_EQ(sign_ins[0].body, "{\"username\":\"" + std::string(c.account->login) + "\",\"password\":\"" +
                                  c.account->password + "\"}");
  // A sign-in sends no bearer token, even when an earlier session sits in the store.
  EXPECT_FALSE(sign_ins[0].header("Authorization"));
  const auto tokens = tokens_sent_to("/api/lanceur/compte");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].starts_with("tok-")) << tokens[0];
  // A remembered sign-in writes the new token with the site's display name, overwriting any
  // earlier copy. Otherwise the store must be empty, even when kept_before put something there.
  if (c.remember) {
    EXPECT_EQ(kept_secret(), session_secret(tokens[0], c.account->username));
  } else {
    EXPECT_EQ(kept_secret(), std::nullopt) << "an earlier copy must not outlive a sign-in that was not kept";
  }
  EXPECT_NE(launcher->log().find(connected_event(c.account->username, c.remember)), std::string::npos)
      << launcher->log();
  // The earlier kept copy was never loaded, so replacing it sends no sign-out.
  EXPECT_TRUE(requests_to("/api/lanceur/deconnexion").empty());

  close_and_wait(*launcher);
  expect_no_secret(*launcher, {earlier});
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectTest,
                         ::testing::Values(ConnectCase{"Remembered", &kZoe, "zoe", true, false, kZoeAccount},
                                           ConnectCase{"NotRememberedRemovesAnEarlierCopy", &kZoe, "zoe",
                                                       false, true, kZoeAccount},
                                           ConnectCase{"RememberedReplacesAnEarlierCopy", &kBob, "bob", true,
                                                       true, kBobAccount},
                                           // Tab, no-break space and ideographic space are white space too.
                                           ConnectCase{"UserNameSentTrimmed", &kBob, " \t bob\u00a0\u3000 ",
                                                       false, false, kBobAccount}),
                         case_name);

TEST_F(AccountTest, AWrongPasswordIsTheSitesRefusalAndChangesNothing) {
  configure(api_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, true)), kZoeAccount);
  const auto kept = kept_secret();
  ASSERT_TRUE(kept);

  // Same login as the signed-in account, with a password the site refuses.
  const SiteAccount wrong{"zoe", "mauvais-mdp-31d0", "Zoé"};
  EXPECT_EQ(ask(*launcher, "connect", connect_args(wrong, false)),
            command_error("error", "Identifiant ou mot de passe incorrect."));
  EXPECT_EQ(kept_secret(), kept);
  // The first session is still held: restore uses it without reading the store.
  forget_secret();
  EXPECT_EQ(ask(*launcher, "restore"), kZoeAccount);
  const auto tokens = tokens_sent_to("/api/lanceur/compte");
  ASSERT_EQ(tokens.size(), 2u);
  // The restore reused the first session's token rather than signing in again.
  EXPECT_EQ(tokens[1], tokens[0]);
  EXPECT_TRUE(requests_to("/api/lanceur/deconnexion").empty());

  close_and_wait(*launcher);
  // The refused password must not appear either.
  expect_no_secret(*launcher, {wrong.password});
}

TEST_F(AccountTest, ASecondConnectSignsTheReplacedSessionOutWithItsToken) {
  configure(api_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, true)), kZoeAccount);
  // The replaced session's sign-out fails; the new sign-in stands all the same.
  configure(api_config(R"("behaviours":{"deconnexion":"html_502"})"));

  EXPECT_EQ(ask(*launcher, "connect", connect_args(kBob, false)), kBobAccount);
  const auto tokens = tokens_sent_to("/api/lanceur/compte");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_NE(tokens[0], tokens[1]);
  // Only the replaced session's token is signed out, never the new one.
  EXPECT_EQ(tokens_sent_to("/api/lanceur/deconnexion"), std::vector<std::string>{tokens[0]});
  // The expected order shows that the new sign-in and its account check finish before the old
  // session's sign-out, which is sent last.
  std::vector<std::string> order;
  for (const auto& request : api_requests()) {
    order.push_back(request.path.substr(std::string_view("/api/lanceur/").size()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"connexion", "compte", "connexion", "compte", "deconnexion"}));
  // Empty: Bob was not remembered, and Zoé's kept copy was removed when her session was replaced.
  EXPECT_EQ(kept_secret(), std::nullopt);
  EXPECT_NE(launcher->log().find(connected_event("Bob", false)), std::string::npos) << launcher->log();

  // Answered from the held session; the account check uses Bob's token.
  EXPECT_EQ(ask(*launcher, "restore"), kBobAccount);
  EXPECT_EQ(tokens_sent_to("/api/lanceur/compte").back(), tokens[1]);

  close_and_wait(*launcher);
  expect_no_secret(*launcher);
}

TEST_F(AccountTest, RestoreAtANewStartBringsBackTheRememberedSession) {
  configure(api_config());
  std::string token;
  {
    auto first = start_launcher();
    ASSERT_TRUE(first);
    ASSERT_EQ(ask(*first, "connect", connect_args(kZoe, true)), kZoeAccount);
    const auto tokens = tokens_sent_to("/api/lanceur/compte");
    ASSERT_EQ(tokens.size(), 1u);
    token = tokens[0];
    close_and_wait(*first);
    // A remembered session is not signed out at exit, so the kept copy is still good next time.
    EXPECT_TRUE(tokens_sent_to("/api/lanceur/deconnexion").empty());
    EXPECT_EQ(kept_secret(), session_secret(token, "Zoé"));
    expect_no_secret(*first);
  }
  // A fresh request log; the site still knows the token.
  reset_site();
  // Makes the reset site accept the first run's token as zoe's.
  configure(api_config(R"("tokens":{")" + token + R"(":"zoe"})"));

  auto second = start_launcher();
  ASSERT_TRUE(second);
  EXPECT_EQ(ask(*second, "restore"), kZoeAccount);
  const auto requests = api_requests();
  // A single request: restore checks the kept token with the account API and never signs in.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/lanceur/compte");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + token);
  // The account check is a bodiless POST: an empty JSON object with the token in the header.
  EXPECT_EQ(requests[0].body, "{}");

  close_and_wait(*second);
  expect_no_secret(*second);
}

TEST_F(AccountTest, RestoreForgetsAKeptSessionTheSiteNoLongerAccepts) {
  const std::string token = "tok-expired-91e4a7";
  // The site rejects this token as expired.
  configure(api_config(R"("expired":[")" + token + R"("])"));
  keep_secret(session_secret(token, "Zoé"));
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);

  // A rejected token answers null and removes the kept copy from the store.
  EXPECT_EQ(ask(*launcher, "restore"), kNull);
  EXPECT_EQ(tokens_sent_to("/api/lanceur/compte"), std::vector<std::string>{token});
  EXPECT_EQ(kept_secret(), std::nullopt);
  // Nothing held and nothing kept any more.
  EXPECT_EQ(ask(*launcher, "restore"), kNull);
  // The second restore sends nothing, since nothing is held and nothing is kept.
  EXPECT_EQ(api_requests().size(), 1u);

  close_and_wait(*launcher);
  EXPECT_EQ(api_requests().size(), 1u) << "no session left to sign out at exit";
  expect_no_secret(*launcher, {token});
}

struct SiteDownCase {
  const char* name;
  bool refused;  // nothing listens; otherwise the site closes the connection without answering once
  Answer second_restore;
};

void PrintTo(const SiteDownCase& c, std::ostream* out) {
  *out << c.name;
}

class RestoreWhileSiteDownTest : public AccountTest, public ::testing::WithParamInterface<SiteDownCase> {};

TEST_P(RestoreWhileSiteDownTest, AnswersUnreachableAndKeepsTheSessionHeld) {
  const SiteDownCase& c = GetParam();
  const std::string token = "tok-kept-6b0f3d";
  const std::string kept = session_secret(token, "Zoé");
  configure(api_config(R"("tokens":{")" + token + R"(":"zoe"})"));
  keep_secret(kept);
  // A port where nothing listens; pointing VELMORA_API at it makes every request fail to connect.
  RefusingPort refusing;
  EnvChanges env;
  if (c.refused) {
    env["VELMORA_API"] = refusing.url();
  } else {
    // Only the first account request loses its connection; later ones are answered normally.
    ASSERT_TRUE(site().set_faults(R"({"/api/lanceur/compte":{"close_head":true,"times":1}})"));
  }
  auto launcher = start_launcher(env);
  ASSERT_TRUE(launcher);

  EXPECT_EQ(ask(*launcher, "restore"), command_error("unreachable", kUnreachable));
  // An unreachable site is not a refusal, so the kept copy stays in the store.
  EXPECT_EQ(kept_secret(), kept);
  // Taken from the store behind the launcher's back: a restore that read the store again would
  // find nothing and answer null.
  forget_secret();
  // The session read at the first restore is still held. ConnectionRefused answers unreachable
  // again, and ConnectionClosed, with the fault used up, answers with the account from the held
  // token.
  EXPECT_EQ(ask(*launcher, "restore"), c.second_restore);
  // Requests are only counted when the site can be reached; with the connection refused it sees
  // none.
  if (!c.refused) {
    EXPECT_EQ(tokens_sent_to("/api/lanceur/compte"), (std::vector<std::string>{token, token}));
  }

  close_and_wait(*launcher);
  expect_no_secret(*launcher, {token});
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreWhileSiteDownTest,
                         ::testing::Values(SiteDownCase{"ConnectionRefused", true,
                                                        command_error("unreachable", kUnreachable)},
                                           SiteDownCase{"ConnectionClosed", false, kZoeAccount}),
                         case_name);

TEST_F(AccountTest, RestoreWithNothingKeptAnswersNullAndSendsNothing) {
  configure(api_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  EXPECT_EQ(ask(*launcher, "restore"), kNull);
  close_and_wait(*launcher);
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(AccountTest, DisconnectSignsOutAndForgetsTheKeptCopy) {
  configure(api_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, true)), kZoeAccount);
  ASSERT_TRUE(kept_secret());

  EXPECT_EQ(ask(*launcher, "disconnect"), kNull);
  // The sign-out carries the same token as the account check.
  EXPECT_EQ(tokens_sent_to("/api/lanceur/deconnexion"), tokens_sent_to("/api/lanceur/compte"));
  EXPECT_EQ(kept_secret(), std::nullopt);
  EXPECT_EQ(ask(*launcher, "restore"), kNull);

  close_and_wait(*launcher);
  // Exactly three requests: closing the launcher sends no further sign-out.
  EXPECT_EQ(api_requests().size(), 3u) << "connexion, compte, deconnexion and nothing after";
  expect_no_secret(*launcher);
}

TEST_F(AccountTest, DisconnectWhileTheSiteIsDownStillSignsOutLocally) {
  configure(api_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, true)), kZoeAccount);
  // With no `times` limit, every sign-out attempt loses its connection.
  ASSERT_TRUE(site().set_faults(R"({"/api/lanceur/deconnexion":{"close_head":true}})"));

  EXPECT_EQ(ask(*launcher, "disconnect"), command_error("unreachable", kUnreachable));
  // curl may send the request again on a fresh connection when a reused one closes unanswered.
  const auto sign_outs = requests_to("/api/lanceur/deconnexion").size();
  EXPECT_GE(sign_outs, 1u);
  // The local sign-out happens even though the site never answered.
  EXPECT_EQ(kept_secret(), std::nullopt);
  EXPECT_EQ(ask(*launcher, "restore"), kNull);

  close_and_wait(*launcher);
  EXPECT_EQ(requests_to("/api/lanceur/compte").size(), 1u) << "restore found nothing held";
  EXPECT_EQ(requests_to("/api/lanceur/deconnexion").size(), sign_outs) << "nothing left to sign out at exit";
  expect_no_secret(*launcher);
}

TEST_F(AccountTest, DisconnectWithNothingHeldForgetsTheKeptCopyAndSendsNothing) {
  const std::string token = "tok-left-behind-2a7c";
  configure(api_config());
  // A kept copy the launcher never loaded, so it holds no session.
  keep_secret(session_secret(token, "Zoé"));
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);

  EXPECT_EQ(ask(*launcher, "disconnect"), kNull);
  // The kept copy is forgotten without contacting the site.
  EXPECT_EQ(kept_secret(), std::nullopt);

  close_and_wait(*launcher);
  EXPECT_TRUE(api_requests().empty());
  expect_no_secret(*launcher, {token});
}

struct ExitCase {
  const char* name;
  bool signed_in;
  bool remembered;
  std::string deconnexion_behaviour;  // empty: the normal answer
};

void PrintTo(const ExitCase& c, std::ostream* out) {
  *out << c.name;
}

class ExitSignOutTest : public AccountTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitSignOutTest, SendsOneSignOutWithTheHeldTokenAndEndsPromptly) {
  const ExitCase& c = GetParam();
  configure(api_config());
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher);
  // Only a session that is held and not remembered should be signed out at exit; a remembered one
  // stays valid for the next start.
  std::vector<std::string> held;
  if (c.signed_in) {
    ASSERT_EQ(ask(*launcher, "connect", connect_args(kZoe, c.remembered)), kZoeAccount);
    if (!c.remembered) {
      held = tokens_sent_to("/api/lanceur/compte");
    }
  }
  // Configured after the sign-in, so the altered sign-out behaviour cannot affect connect.
  if (!c.deconnexion_behaviour.empty()) {
    configure(api_config(R"("behaviours":{"deconnexion":")" + c.deconnexion_behaviour + "\"}"));
  }
  const auto before = api_requests().size();

  const auto start = std::chrono::steady_clock::now();
  // Closing the launcher's input is what makes it exit.
  launcher->close_input();
  const auto status = launcher->wait(30s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 0) << launcher->log();
  // The sign-out is given 3 s; this bound only catches a launcher that waits on the site.
  EXPECT_LT(elapsed, 10s);

  // The sign-outs carry exactly the held token, or none at all.
  EXPECT_EQ(tokens_sent_to("/api/lanceur/deconnexion"), held);
  // Nothing else is sent at exit.
  EXPECT_EQ(api_requests().size(), before + held.size());
  if (c.signed_in) {
    EXPECT_EQ(kept_secret().has_value(), c.remembered) << "the exit leaves the kept copy alone";
    // Reads the launcher's remaining output until none arrives within 5 s, before checking it for
    // secrets.
    while (launcher->next(5s)) {
    }
    expect_no_secret(*launcher);
  }
}

// never_answer and refuse_object check that a failed sign-out still lets the launcher exit 0
// within the time bound.
INSTANTIATE_TEST_SUITE_P(Cases, ExitSignOutTest,
                         ::testing::Values(ExitCase{"SessionHeld", true, false, ""},
                                           ExitCase{"SiteNeverAnswers", true, false, "never_answer"},
                                           ExitCase{"SiteRefuses", true, false, "refuse_object"},
                                           ExitCase{"RememberedSessionStaysValid", true, true, ""},
                                           ExitCase{"NobodySignedIn", false, false, ""}),
                         case_name);

}  // namespace
}  // namespace velmora::testing
