// The account API client against the fixture site on 127.0.0.1 (tools/fixture/routes_api.py).
#include "site/api.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "fixture_server.h"
#include "local_net.h"
#include "log_capture.h"
#include "test_client.h"

namespace velmora::testing {
namespace {

using namespace site;

// Holds a quote, a backslash, a non-ASCII letter, a newline and the 0x01 control, so the sign-in
// body check shows each one escaped as JSON requires; config stores the same password in
// JSON-escaped form so the fixture accepts it.
constexpr const char* kPassword = "mot de \"passe\" \\ é\n\x01";
// Mapped in config to the account that has a balance, so calls made with it succeed unless a
// behaviour says otherwise.
constexpr const char* kKeptToken = "tok-kept-3b9f0e1d";
// Listed under "expired" in config, so calls made with it end in a sign-out error rather than an
// account.
constexpr const char* kExpiredToken = "tok-expired-77aa01";
// The ticket config hands to the fixture: sixty-four lowercase hexadecimal digits, the form the
// ticket tests require.
constexpr const char* kTicket = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The refusal text the table below expects for the refuse_object, refuse_array and
// refuse_extra_key behaviours.
const std::string kRefusal = "Demande refusée par le site.";

// Secrets used here and those the site issues; none may reach a log line.
std::vector<std::string> known_secrets() {
  // Only the password's first words are listed: they hold no character that any escaping rewrites,
  // so the check finds the password however a line encoded the rest of it.
  return {"mot de", kKeptToken, kExpiredToken, kTicket, "tok-first", "tok-second"};
}

// Builds the fixture's whole configuration: one account with a balance of 120, one without an
// eclats key and one with a null balance, tokens mapped to logins, one expired token and the
// ticket. The behaviours text is spliced in unparsed, so it must itself be a JSON object.
std::string config(std::string_view behaviours = "{}") {
  return std::string(
             R"({"api":{"accounts":[)"
             R"({"login":"zoe","password":"mot de \"passe\" \\ é\n\u0001","username":"Zoé","eclats":120},)"
             R"({"login":"sans","password":"x","username":"Sans Éclats"},)"
             R"({"login":"nul","password":"x","username":"Nul","eclats":null}],)"
             R"("tokens":{"tok-kept-3b9f0e1d":"zoe","tok-sans":"sans","tok-nul":"nul"},)"
             R"("expired":["tok-expired-77aa01"],)"
             R"("ticket":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
             R"("behaviours":)") +
         std::string(behaviours) + "}}";
}

// Shares one fixture server across the suite: it is started once, then reset and given default
// behaviours before each test, and every test's log lines are captured and checked after it.
class Api : public ::testing::Test {
 protected:
  // If the server fails to start, the assert returns early and leaves site_ null, so each test
  // then fails in SetUp instead of using a missing server.
  static void SetUpTestSuite() {
    auto started = FixtureServer::start();
    ASSERT_TRUE(started) << started.error();
    site_ = new FixtureServer(std::move(*started));
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(site_, nullptr);
    // Each test begins with a reset followed by the default configuration, so no behaviour set by
    // an earlier test carries over.
    ASSERT_TRUE(site_->reset());
    use({});
    // Capturing starts after the server is prepared, so only lines emitted while the test body
    // runs are checked.
    logs_.emplace();
  }

  void TearDown() override {
    // logs_ is empty when SetUp stopped at an assert before emplacing it; there is nothing to
    // check then.
    if (!logs_) {
      return;
    }
    // The streamed front() is evaluated only when the expectation fails, that is when lines() is
    // not empty, so it never reads an empty list.
    EXPECT_TRUE(logs_->lines().empty()) << "the API client logs nothing: " << logs_->lines().front();
    // Still scanned after the check above so that a leaked secret is shown in a failure of its
    // own.
    for (const auto& line : logs_->lines()) {
      for (const auto& secret : known_secrets()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
    logs_.reset();
  }

  // Sets the per-path behaviours, e.g. {"compte":"refuse_array"}.
  static void use(std::string_view behaviours) {
    // An empty view stands for no behaviours, which gives the fixture "{}".
    ASSERT_TRUE(site_->configure(config(behaviours.empty() ? "{}" : behaviours)));
  }

  // On a failed read the failure is recorded and an empty list returned, so the callers' size
  // checks fail instead of dereferencing an error.
  static std::vector<LoggedRequest> sent() {
    auto log = site_->requests();
    EXPECT_TRUE(log) << log.error();
    return log ? *log : std::vector<LoggedRequest>{};
  }

  // A new client value on each call, each built on the one shared HTTP client and the fixture's
  // base address.
  static ApiClient api() { return ApiClient(client(), site_->url()); }
  static const net::HttpClient& client() {
    // Built on first use and kept for the whole run.
    static const net::HttpClient instance = make_test_client();
    return instance;
  }

  static FixtureServer* site_;
  // Optional so TearDown can tell whether SetUp got as far as starting the capture.
  std::optional<LogCapture> logs_;
};

FixtureServer* Api::site_ = nullptr;

// One SecretText for the kept token, built on first use and shared by every test that needs a
// valid session.
const SecretText& kept() {
  static const SecretText token(kKeptToken);
  return token;
}

TEST_F(Api, SignInPostsTheExactBodyWithoutAuthorization) {
  const auto session = sign_in(api(), "zoe", SecretText(kPassword));
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->username, "Zoé");  // the site's spelling
  // Only the prefix is compared, since the fixture chooses the token it issues.
  EXPECT_EQ(session->token.view().substr(0, 4), "tok-");

  const auto log = sent();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/lanceur/connexion");
  EXPECT_EQ(log[0].body, R"({"username":"zoe","password":"mot de \"passe\" \\ é\n\u0001"})");
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].header("User-Agent"), "VelmoraLanceur/0.2.2");
  // Sign-in carries no token, so the header must be absent, not empty.
  EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
}

TEST_F(Api, CallsWithATokenSendItAsBearerWithAnEmptyObject) {
  const auto session = sign_in(api(), "zoe", SecretText(kPassword));
  ASSERT_TRUE(session);
  ASSERT_TRUE(fetch_account(api(), session->token));
  ASSERT_TRUE(fetch_ticket(api(), session->token));
  ASSERT_TRUE(sign_out(api(), session->token));

  const auto log = sent();
  // One sign-in plus three calls made with its token.
  ASSERT_EQ(log.size(), 4u);
  const char* paths[] = {"/api/lanceur/compte", "/api/lanceur/ticket", "/api/lanceur/deconnexion"};
  // Starts at 1 to skip the sign-in; paths is offset by one to match.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(log[i].method, "POST");
    EXPECT_EQ(log[i].path, paths[i - 1]);
    EXPECT_EQ(log[i].body, "{}");
    EXPECT_EQ(log[i].header("Authorization"), "Bearer " + std::string(session->token.view()));
    EXPECT_EQ(log[i].header("Accept"), "application/json");
    EXPECT_EQ(log[i].header("Content-Type"), "application/json");
  }
  // Signed out: the site no longer accepts the token.
  const auto after = fetch_account(api(), session->token);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), common::CommandError::signed_out("Session expirée : reconnectez-vous."));
}

TEST_F(Api, AccountsWithAndWithoutABalance) {
  // A missing eclats key and an explicit null both read as no balance.
  EXPECT_EQ(fetch_account(api(), kept()), (Account{"Zoé", 120}));
  EXPECT_EQ(fetch_account(api(), SecretText("tok-sans")), (Account{"Sans Éclats", std::nullopt}));
  EXPECT_EQ(fetch_account(api(), SecretText("tok-nul")), (Account{"Nul", std::nullopt}));
  // Writing the record back always emits the key, with null for the missing balance.
  EXPECT_EQ(account_to_json(*fetch_account(api(), SecretText("tok-nul"))),
            R"({"username":"Nul","eclats":null})");
}

TEST_F(Api, A401IsASignOutOnlyWhenATokenWasSent) {
  // A wrong password gets a 401 with no token sent, which reads as a refusal, not a sign-out.
  const auto refused = sign_in(api(), "zoe", SecretText("faux"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), common::CommandError::refused("Identifiant ou mot de passe incorrect."));

  // The expired token draws the same kind of status, but because a token was sent it becomes a
  // sign-out.
  const auto expired = fetch_account(api(), SecretText(kExpiredToken));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), common::CommandError::signed_out("Session expirée : reconnectez-vous."));
  // kind() gives the error's category as a string.
  EXPECT_EQ(expired.error().kind(), "signedOut");
}

// One refusal scenario; behaviour is raw JSON spliced into config, either a named fixture
// behaviour in quotes or an object giving status, body, json, headers or content type.
struct RefusalCase {
  const char* name;
  const char* behaviour;
  common::CommandError with_token;     // to fetch_account
  common::CommandError without_token;  // to sign_in
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// The fallback text when a refusal body cannot be read: the status code followed by its reason
// phrase.
const std::string kFallback400 = "Le serveur a refusé la demande (400 Bad Request).";

class ApiRefusal : public Api, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ApiRefusal, ReadsTheRefusalTextOrFallsBack) {
  const auto& c = GetParam();
  // The same behaviour is set on both paths, so one case covers a refusal with a token and one
  // without.
  use(std::string(R"({"compte":)") + c.behaviour + R"(,"connexion":)" + c.behaviour + "}");
  const auto with_token = fetch_account(api(), kept());
  ASSERT_FALSE(with_token);
  EXPECT_EQ(with_token.error(), c.with_token) << with_token.error().message();
  const auto without_token = sign_in(api(), "zoe", SecretText(kPassword));
  ASSERT_FALSE(without_token);
  EXPECT_EQ(without_token.error(), c.without_token) << without_token.error().message();
}

// A 401 is a sign-out only for the call that sent a token, and a 403 never is. Unreadable or
// foreign JSON bodies fall back to the status text, 499 has no reason phrase, an oversize 401 body
// is unreadable, and a 302 is not followed but refused. An empty message is kept empty rather than
// replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiRefusal,
    ::testing::Values(
        RefusalCase{"Object", R"("refuse_object")", common::CommandError::refused(kRefusal),
                    common::CommandError::refused(kRefusal)},
        RefusalCase{"Array", R"("refuse_array")", common::CommandError::refused(kRefusal),
                    common::CommandError::refused(kRefusal)},
        RefusalCase{"EmptyMessage", R"("refuse_empty")", common::CommandError::refused(""),
                    common::CommandError::refused("")},
        RefusalCase{"ExtraKeySkipped", R"("refuse_extra_key")", common::CommandError::refused(kRefusal),
                    common::CommandError::refused(kRefusal)},
        RefusalCase{"TrailingTextFallsBack", R"("refuse_trailing")",
                    common::CommandError::refused(kFallback400), common::CommandError::refused(kFallback400)},
        RefusalCase{"Html502", R"("html_502")",
                    common::CommandError::refused("Le serveur a refusé la demande (502 Bad Gateway)."),
                    common::CommandError::refused("Le serveur a refusé la demande (502 Bad Gateway).")},
        RefusalCase{
            "EmptyBody500", R"({"status":500,"body":""})",
            common::CommandError::refused("Le serveur a refusé la demande (500 Internal Server Error)."),
            common::CommandError::refused("Le serveur a refusé la demande (500 Internal Server Error).")},
        RefusalCase{"OtherJson", R"({"status":400,"json":{"error":"x"}})",
                    common::CommandError::refused(kFallback400), common::CommandError::refused(kFallback400)},
        RefusalCase{
            "UnknownStatus", R"({"status":499,"body":"?"})",
            common::CommandError::refused("Le serveur a refusé la demande (499 <unknown status code>)."),
            common::CommandError::refused("Le serveur a refusé la demande (499 <unknown status code>).")},
        RefusalCase{"Object401", R"({"status":401,"json":{"message":"Jeton révoqué."}})",
                    common::CommandError::signed_out("Jeton révoqué."),
                    common::CommandError::refused("Jeton révoqué.")},
        RefusalCase{"Html401", R"({"status":401,"body":"<html></html>","content_type":"text/html"})",
                    common::CommandError::signed_out("Le serveur a refusé la demande (401 Unauthorized)."),
                    common::CommandError::refused("Le serveur a refusé la demande (401 Unauthorized).")},
        RefusalCase{"Object403IsNoSignOut", R"({"status":403,"json":{"message":"Interdit."}})",
                    common::CommandError::refused("Interdit."), common::CommandError::refused("Interdit.")},
        RefusalCase{"Oversize401", R"("oversize_401")", common::CommandError::unreadable_reply(),
                    common::CommandError::unreadable_reply()},
        RefusalCase{"Redirect", R"({"status":302,"body":"","headers":{"Location":"/ailleurs"}})",
                    common::CommandError::refused("Le serveur a refusé la demande (302 Found)."),
                    common::CommandError::refused("Le serveur a refusé la demande (302 Found).")}),
    case_name);

TEST_F(Api, ARefusalOfExactlyTheLimitIsStillRead) {
  // pad_to brings the refusal to 16384, the limit per the test name, and the message is still
  // read; the oversize_401 case in the table gives unreadable_reply instead.
  use(R"({"compte":{"status":401,"json":{"message":"m"},"pad_to":16384}})");
  const auto reply = fetch_account(api(), kept());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), common::CommandError::signed_out("m"));
}

TEST_F(Api, NoContentSignsOutButIsNoAccount) {
  // Sign-out needs no body and succeeds on an empty reply, but an account needs a record, so the
  // same empty reply is unreadable there.
  use(R"({"compte":"no_content","deconnexion":"no_content"})");
  EXPECT_TRUE(sign_out(api(), kept()));
  const auto account = fetch_account(api(), kept());
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error(), common::CommandError::unreadable_reply());
}

TEST_F(Api, AnySuccessStatusIsASuccess) {
  // 201 and 299 both count as success; sign-out ignores a body that is not JSON, and the account
  // arrives in its array form.
  use(R"({"compte":{"status":201,"json":["zoe",3]},"deconnexion":{"status":299,"body":"pas du JSON"}})");
  EXPECT_EQ(fetch_account(api(), kept()), (Account{"zoe", 3}));
  EXPECT_TRUE(sign_out(api(), kept()));
}

TEST_F(Api, ASignOutPastItsDeadlineIsUnreachable) {
  // A deadline of zero has already passed at the call and gives unreachable; the 20-second call
  // right after shows the failure came from the deadline alone.
  EXPECT_EQ(sign_out(api(), kept(), runtime::Deadline::after(std::chrono::milliseconds(0))).error(),
            common::CommandError::unreachable());
  EXPECT_TRUE(sign_out(api(), kept(), runtime::Deadline::after(std::chrono::seconds(20))));
}

TEST_F(Api, SignOutFailuresAreReturned) {
  // Sign-out errors reach the caller; the expired token gives a SignedOut error here as for the
  // other calls.
  const auto expired = sign_out(api(), SecretText(kExpiredToken));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().tag(), common::CommandError::Tag::SignedOut);
  // An oversize 401 on sign-out is unreadable, as elsewhere.
  use(R"({"deconnexion":"oversize_401"})");
  EXPECT_EQ(sign_out(api(), kept()).error(), common::CommandError::unreadable_reply());
}

struct ReplyCase {
  const char* name;
  const char* behaviour;
  std::optional<std::string> ticket;  // none: CommandError::UnreadableReply
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ApiTicket : public Api, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ApiTicket, IsSixtyFourHexadecimalDigits) {
  const auto& c = GetParam();
  // Only the ticket path gets the behaviour; with "null", as in the AsIssued case, the configured
  // ticket is expected back.
  use(std::string(R"({"ticket":)") + c.behaviour + "}");
  const auto ticket = fetch_ticket(api(), kept());
  if (!c.ticket) {
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), common::CommandError::unreadable_reply());
  } else {
    ASSERT_TRUE(ticket) << ticket.error().message();
    EXPECT_EQ(ticket->view(), *c.ticket);
  }
}

// Upper-case digits are accepted and returned unchanged, not lower-cased.
const std::string kUpperTicket = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// 63 or 65 digits, a non-hexadecimal letter, a key given twice, a null ticket and an empty
// no_content reply are all unreadable; the array form of a ticket is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiTicket,
    ::testing::Values(ReplyCase{"AsIssued", "null", std::string(kTicket)},
                      ReplyCase{"UpperCase", R"("ticket_upper")", kUpperTicket},
                      ReplyCase{
                          "ArrayForm",
                          R"({"json":["0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"]})",
                          kUpperTicket},
                      ReplyCase{"SixtyThreeDigits", R"("ticket_63")", std::nullopt},
                      ReplyCase{"SixtyFiveDigits", R"("ticket_65")", std::nullopt},
                      ReplyCase{"WithAG", R"("ticket_g")", std::nullopt},
                      ReplyCase{"KeyTwice", R"("duplicate_key")", std::nullopt},
                      ReplyCase{"NullTicket", R"({"json":{"ticket":null}})", std::nullopt},
                      ReplyCase{"NoContent", R"("no_content")", std::nullopt}),
    case_name);

TEST_F(Api, ARecordWithAKeyTwiceIsUnreadable) {
  // Duplicate keys are rejected in the sign-in reply and the account record alike, not resolved to
  // the first or last value.
  use(R"({"connexion":"duplicate_key","compte":"duplicate_key"})");
  EXPECT_EQ(sign_in(api(), "zoe", SecretText(kPassword)).error(), common::CommandError::unreadable_reply());
  EXPECT_EQ(fetch_account(api(), kept()).error(), common::CommandError::unreadable_reply());
}

TEST_F(Api, ATokenThatCannotFormAHeaderIsNotSent) {
  // A newline in the token could add a header of its own; the client refuses such a token before
  // sending, reported as unreadable_reply.
  const auto reply = fetch_account(api(), SecretText("tok\nX-Injected: 1"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), common::CommandError::unreadable_reply());
  // Proves that no request reached the site.
  EXPECT_TRUE(sent().empty());
}

TEST_F(Api, ATabInATokenIsSent) {
  // Tab is the one control character a header value may hold; the site then refuses the token.
  const auto reply = fetch_account(api(), SecretText("tok\tkept"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().tag(), common::CommandError::Tag::SignedOut);
  // The tab-bearing token did reach the site, exactly once.
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Api, AnUnreachableSiteIsReportedAsSuch) {
  // A port from free_port, where nothing is expected to accept the connection.
  const auto port = free_port();
  const ApiClient nowhere(client(), "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(fetch_account(nowhere, kept()).error(), common::CommandError::unreachable());
  // Unreachable both with a token and without one.
  EXPECT_EQ(sign_in(nowhere, "zoe", SecretText(kPassword)).error(), common::CommandError::unreachable());
}

TEST_F(Api, TheBaseAddressIsFollowedByTheApiPath) {
  // The base address carries a path prefix; the API path must be appended after it rather than
  // replace it.
  const ApiClient prefixed(client(), site_->url("/sous-site"));
  const auto reply = fetch_account(prefixed, kept());
  ASSERT_FALSE(reply);  // the fixture answers only at the root
  const auto log = sent();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/sous-site/api/lanceur/compte");
}

}  // namespace
}  // namespace velmora::testing
