// The account API's records and the session's JSON forms, read and written without a network.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>

#include "case_name.h"
#include "common/session.h"
#include "site/api.h"
#include "velmora/json/secret_json.h"

namespace velmora::testing {
namespace {

using namespace site;

using json::parse_secret_as;

// An empty session means the text must be rejected.
struct SessionCase {
  const char* name;
  std::string json;
  std::optional<common::Session> session;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << c.name;
}

// Builds the expected session from a plain token and username.
common::Session session(const char* token, const char* username) {
  return common::Session{SecretText(token), username};
}

class SessionReading : public ::testing::TestWithParam<SessionCase> {};

// The reader must match the case both in whether it accepts and in what it reads.
TEST_P(SessionReading, AcceptsAnObjectOrAPairAndNothingLooser) {
  const auto& c = GetParam();
  const auto read = common::session_from_json(c.json);
  ASSERT_EQ(read.has_value(), c.session.has_value()) << c.json;
  if (read) {
    EXPECT_EQ(*read, *c.session);
  }
}

// Accepts either an object holding token and username once each, in any order with other keys
// skipped, or a two-element array of token then username, with escapes decoded. Repeated keys,
// missing or null fields, a number for a string, short or long pairs, trailing text, invalid UTF-8
// and a bare string are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionReading,
    ::testing::Values(
        SessionCase{"Object", R"({"token":"t1","username":"zoe"})", session("t1", "zoe")},
        SessionCase{"KeysReversed", R"({"username":"zoe","token":"t1"})", session("t1", "zoe")},
        SessionCase{"ExtraKeysSkipped", R"({"a":{"b":[1,2,null]},"token":"t1","username":"zoe","c":"d"})",
                    session("t1", "zoe")},
        SessionCase{"Pair", R"( ["t1","zoe"] )", session("t1", "zoe")},
        SessionCase{"Escapes", R"({"token":"t\"\\\u00e9","username":"z\u00f6e"})", session("t\"\\é", "zöe")},
        SessionCase{"TokenTwice", R"({"token":"t1","token":"t2","username":"zoe"})", std::nullopt},
        SessionCase{"UsernameTwice", R"({"token":"t1","username":"a","username":"b"})", std::nullopt},
        SessionCase{"NoUsername", R"({"token":"t1"})", std::nullopt},
        SessionCase{"NullToken", R"({"token":null,"username":"zoe"})", std::nullopt},
        SessionCase{"NumberUsername", R"({"token":"t1","username":7})", std::nullopt},
        SessionCase{"PairShort", R"(["t1"])", std::nullopt},
        SessionCase{"PairLong", R"(["t1","zoe",null])", std::nullopt},
        SessionCase{"TrailingComma", R"({"token":"t1","username":"zoe"},)", std::nullopt},
        SessionCase{"InvalidUtf8", "{\"token\":\"t\xff\",\"username\":\"zoe\"}", std::nullopt},
        SessionCase{"String", R"("t1")", std::nullopt}),
    case_name);

TEST(SessionWriting, IsCompactWithTokenFirst) {
  const auto json = common::session_to_json(session("a\"b\\c\n\x01", "Zoé"));
  EXPECT_EQ(json.view(), R"({"token":"a\"b\\c\n\u0001","username":"Zoé"})");
}

// Compares the writer into SecretText with the plain writer on the same text, byte for byte.
TEST(SecretStrings, AreEscapedExactlyAsTheJsonWriterEscapes) {
  std::string every_byte;
  // Bytes 1 to 0x7f; NUL is tried on its own in texts below.
  for (int b = 1; b < 0x80; ++b) {
    every_byte.push_back(static_cast<char>(b));
  }
  // std::string(1, '\0') is needed because a string literal would stop at the NUL.
  const std::string texts[] = {std::string(), every_byte, std::string("é\u2028🎮\x7f"), std::string(1, '\0')};
  for (const std::string& text : texts) {
    SecretText secret;
    json::append_json_string(secret, text);
    std::string plain;
    json::write_string(plain, text);
    EXPECT_EQ(secret.view(), plain);
  }
}

TEST(SecretStrings, WipingReachesEveryStringOfTheDocument) {
  // Strings sit at two depths, as both keys and values, and the token is long enough to exceed a
  // small-string buffer, per its text.
  auto document = json::parse(R"({"token":"a-long-token-beyond-small-strings","n":[{"k":"v"},"short",1]})");
  ASSERT_TRUE(document);
  // The zeroed check expects each string to keep its length with every byte set to NUL.
  json::wipe_strings(*document);
  const auto zeroed = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '\0'; });
  };
  const auto& members = document->object();
  EXPECT_TRUE(zeroed(members[0].key));
  EXPECT_TRUE(zeroed(members[0].value.string()));
  const auto& list = members[1].value.array();
  EXPECT_TRUE(zeroed(list[0].object()[0].key));
  EXPECT_TRUE(zeroed(list[0].object()[0].value.string()));
  EXPECT_TRUE(zeroed(list[1].string()));
  // Number text is not a string and is left as it was.
  EXPECT_EQ(list[2].number_text(), "1");
}

struct AccountCase {
  const char* name;
  std::string json;
  std::optional<Account> account;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AccountCase& c, std::ostream* os) {
  *os << c.name;
}

class AccountReading : public ::testing::TestWithParam<AccountCase> {};

TEST_P(AccountReading, HasAnOptionalUnsignedBalance) {
  const auto& c = GetParam();
  // Reads an Account straight from text, with no network call.
  const auto read = parse_secret_as<Account>(c.json);
  ASSERT_EQ(read.has_value(), c.account.has_value()) << c.json;
  if (read) {
    EXPECT_EQ(*read, *c.account);
  }
}

// The balance is an unsigned 64-bit integer: 18446744073709551615 is the largest accepted and one
// more is rejected, as are negative, fractional, exponent and string forms. The pair form needs
// both elements, with null allowed as the balance, and empty input is rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, AccountReading,
    ::testing::Values(
        AccountCase{"Object", R"({"username":"zoe","eclats":120})", Account{"zoe", 120}},
        AccountCase{"OnlyUsername", R"({"username":"zoe"})", Account{"zoe", std::nullopt}},
        AccountCase{"NullBalance", R"({"eclats":null,"username":"zoe"})", Account{"zoe", std::nullopt}},
        AccountCase{"Pair", R"(["zoe",7])", Account{"zoe", 7}},
        AccountCase{"PairWithNull", R"(["zoe",null])", Account{"zoe", std::nullopt}},
        AccountCase{"LargestBalance", R"({"username":"zoe","eclats":18446744073709551615})",
                    Account{"zoe", 18446744073709551615u}},
        AccountCase{"TooLarge", R"({"username":"zoe","eclats":18446744073709551616})", std::nullopt},
        AccountCase{"Negative", R"({"username":"zoe","eclats":-1})", std::nullopt},
        AccountCase{"Fraction", R"({"username":"zoe","eclats":2.5})", std::nullopt},
        AccountCase{"Exponent", R"({"username":"zoe","eclats":1e3})", std::nullopt},
        AccountCase{"StringBalance", R"({"username":"zoe","eclats":"5"})", std::nullopt},
        AccountCase{"OnlyUsernameInArray", R"(["zoe"])", std::nullopt},
        AccountCase{"NoUsername", R"({"eclats":5})", std::nullopt}, AccountCase{"Empty", "", std::nullopt}),
    case_name);

// The eclats key is written even when the balance is missing, as null, and zero is written as 0
// rather than dropped; quotes in the name are escaped.
TEST(AccountWriting, AlwaysWritesTheBalanceKey) {
  EXPECT_EQ(account_to_json(Account{"zoé \"z\"", 18446744073709551615u}),
            R"({"username":"zoé \"z\"","eclats":18446744073709551615})");
  EXPECT_EQ(account_to_json(Account{"zoe", std::nullopt}), R"({"username":"zoe","eclats":null})");
  EXPECT_EQ(account_to_json(Account{"zoe", 0}), R"({"username":"zoe","eclats":0})");
}

// json holds FIELD where the key name goes; an empty value means rejection.
struct OneFieldCase {
  std::string json;
  std::optional<std::string> value;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const OneFieldCase& c, std::ostream* os) {
  *os << c.json;
}

class TicketAndRefusalReading : public ::testing::TestWithParam<OneFieldCase> {};

TEST_P(TicketAndRefusalReading, TakeAnObjectOrASingleElementArray) {
  const auto& c = GetParam();
  // regex_replace replaces every FIELD, which the duplicate-key case relies on.
  const std::string ticket_json = std::regex_replace(c.json, std::regex("FIELD"), "ticket");
  const std::string refusal_json = std::regex_replace(c.json, std::regex("FIELD"), "message");
  const auto ticket = parse_secret_as<TicketReply>(ticket_json);
  // Both readers get the same cases, so they must agree on every one.
  const auto refusal = parse_secret_as<Refusal>(refusal_json);
  ASSERT_EQ(ticket.has_value(), c.value.has_value()) << ticket_json;
  ASSERT_EQ(refusal.has_value(), c.value.has_value()) << refusal_json;
  if (c.value) {
    EXPECT_EQ(ticket->ticket.view(), *c.value);
    EXPECT_EQ(refusal->message, *c.value);
  }
}

// Any string is taken, even "x" or an empty one, because the sixty-four-digit rule is applied by
// fetch_ticket, not by this record. Trailing text, a repeated key, arrays of zero or two elements,
// null and a missing key are rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, TicketAndRefusalReading,
    ::testing::Values(OneFieldCase{R"({"FIELD":"x"})", "x"},
                      OneFieldCase{R"({"FIELD":"x","other":[1]})", "x"}, OneFieldCase{R"(["x"])", "x"},
                      OneFieldCase{R"({"FIELD":""})", ""}, OneFieldCase{R"({"FIELD":"x"} !)", std::nullopt},
                      OneFieldCase{R"({"FIELD":"x","FIELD":"y"})", std::nullopt},
                      OneFieldCase{R"(["x","y"])", std::nullopt}, OneFieldCase{R"([])", std::nullopt},
                      OneFieldCase{R"({"FIELD":null})", std::nullopt}, OneFieldCase{R"({})", std::nullopt}));

}  // namespace
}  // namespace velmora::testing
