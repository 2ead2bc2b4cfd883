// Page calls as both shells read them, and the replies and events they write.
#include "core/page_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "case_name.h"

namespace velmora::testing {
namespace {

using namespace common;
using namespace core;

// With CallId::Ignored, a call without an id is still read, as in WindowWithKey. With Required, a
// missing or fractional id is refused.
struct CallCase {
  const char* name;
  const char* text;
  CallId id;
  // Read: "<id>|<command>|<args as JSON, or null>|<key>", "-" for an absent id or key.
  // Refused: "refused <id or ->|<reason>".
  const char* outcome;
};

// Google Test calls this to name a failing parameter, so only the case name is printed instead of
// the raw call text.
void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.name;
}

// Reduces arguments to their member keys in order, so {"full":false} becomes "{full}". Values and
// nested keys are not compared. A null value prints "null", and an empty object prints "{}".
std::string json_of(const json::Value& value) {
  if (value.is_null()) {
    return "null";
  }
  std::string out;
  for (const json::Member& member : value.object()) {
    out += (out.empty() ? "" : ",") + member.key;
  }
  return "{" + out + "}";
}

// Flattens a read into the outcome format of CallCase, writing "-" wherever the id or key is
// absent.
std::string outcome_of(const Result<PageCall, CallRefusal>& read) {
  if (!read) {
    return "refused " + read.error().id.value_or("-") + "|" + read.error().reason;
  }
  return read->id.value_or("-") + "|" + read->command + "|" + json_of(read->args) + "|" +
         read->key.value_or("-");
}

// Duplicate members are refused with the line and column of the second occurrence's opening quote.
// In CommandTwice, the second "cmd" starts at column 30, after `{"id": 3, "cmd": "overview", `. A
// repeated id leaves no id to name, so it reports "-". In FirstRepeatedArgumentNamed, "b" is named
// because its repeat, at column 40, comes before the repeat of "a". A key that is not text is
// dropped rather than refused.
const CallCase kCalls[] = {
    {"Headless", R"({"id": 7, "cmd": "update", "args": {"full": false}})", CallId::Required,
     "7|update|{full}|-"},
    {"WindowWithKey", R"({"cmd": "news", "args": {}, "key": "k1"})", CallId::Ignored, "-|news|{}|k1"},
    {"ArgsLeftOutOrNull", R"({"id": 1, "cmd": "overview", "args": null})", CallId::Required,
     "1|overview|null|-"},
    {"OtherMembersIgnored", R"({"id": 2, "cmd": "overview", "extra": [1, {"cmd": 3}]})", CallId::Required,
     "2|overview|null|-"},
    {"KeyNotTextIsNoKey", R"({"cmd": "news", "key": 5})", CallId::Ignored, "-|news|null|-"},
    // A member given twice: the JSON library's rule for a record's field, whichever member it is.
    {"CommandTwice", R"({"id": 3, "cmd": "overview", "cmd": "play"})", CallId::Required,
     "refused 3|champ « cmd » en double, ligne 1, colonne 30"},
    {"ArgsTwice", R"({"id":4,"cmd":"update","args":{"full":true},"args":{"full":false}})", CallId::Required,
     "refused 4|champ « args » en double, ligne 1, colonne 45"},
    {"IdTwiceNamesNoCall", R"({"id": 5, "id": 6, "cmd": "overview"})", CallId::Required,
     "refused -|champ « id » en double, ligne 1, colonne 11"},
    {"KeyTwice", R"({"cmd": "news", "key": "a", "key": "a"})", CallId::Ignored,
     "refused -|champ « key » en double, ligne 1, colonne 29"},
    // Inside `args` too: which occurrence a command would read must not depend on the order.
    {"ArgumentTwice", R"({"id":10,"cmd":"open_link","args":{"link":"discord","link":42}})", CallId::Required,
     "refused 10|champ « link » en double, ligne 1, colonne 53"},
    {"ArgumentTwiceOtherOrder", R"({"cmd":"open_link","args":{"link":42,"link":"discord"},"key":"k"})",
     CallId::Ignored, "refused -|champ « link » en double, ligne 1, colonne 38"},
    {"FirstRepeatedArgumentNamed", R"({"id":11,"cmd":"x","args":{"a":1,"b":2,"b":3,"a":4}})",
     CallId::Required, "refused 11|champ « b » en double, ligne 1, colonne 40"},
    {"SameKeyInNestedArgumentsIsNotRepeated", R"({"id":12,"cmd":"x","args":{"a":{"k":1},"b":{"k":2}}})",
     CallId::Required, "12|x|{a,b}|-"},
    {"NotJson", "pas du JSON", CallId::Required, "refused -|caractère inattendu « p », ligne 1, colonne 1"},
    {"NotAnObject", R"(["overview"])", CallId::Ignored, "refused -|objet attendu"},
    {"NoId", R"({"cmd": "overview"})", CallId::Required, "refused -|« id » entier attendu"},
    {"IdNotWhole", R"({"id": 1.5, "cmd": "overview"})", CallId::Required, "refused -|« id » entier attendu"},
    {"CommandNotText", R"({"id": 8, "cmd": 3})", CallId::Required, "refused 8|« cmd » texte attendu"},
    {"NoCommand", R"({"key": "k"})", CallId::Ignored, "refused -|« cmd » texte attendu"},
    {"ArgsNotAnObject", R"({"id": 9, "cmd": "update", "args": [true]})", CallId::Required,
     "refused 9|« args » objet attendu"},
};

class ReadPageCall : public ::testing::TestWithParam<CallCase> {};

// Both the read and the refusal are checked through one string, so a wrong id, command, argument
// key or reason all fail the same comparison.
TEST_P(ReadPageCall, ReadsOrRefuses) {
  EXPECT_EQ(outcome_of(read_page_call(GetParam().text, GetParam().id)), GetParam().outcome);
}

// case_name is passed as the naming function for the generated tests.
INSTANTIATE_TEST_SUITE_P(Calls, ReadPageCall, ::testing::ValuesIn(kCalls), case_name);

// The id arrives as JSON text and is spliced in unquoted ("12" gives 12, "null" gives null), and
// it is left out when not given. An ok payload is spliced as given, while a ShellError message is
// written as a JSON string with the newline and quote escaped.
TEST(PageCallReplies, OneFormForBothShells) {
  // The expected error is built from this value's own to_json, so the check covers only how the
  // reply wraps it.
  const CommandError signed_out = CommandError::signed_out("Connectez-vous d’abord.");
  EXPECT_EQ(reply_json(std::string(R"({"a":1})"), "12"), R"({"id":12,"ok":{"a":1}})");
  EXPECT_EQ(reply_json(std::string("null")), R"({"ok":null})");
  EXPECT_EQ(reply_json(signed_out, "3"), R"({"id":3,"error":)" + signed_out.to_json() + "}");
  EXPECT_EQ(reply_json(ShellError{"commande inconnue : « x »\n"}, "null"),
            R"({"id":null,"error":"commande inconnue : « x »\n"})");
  EXPECT_EQ(reply_json(ShellError{"a\"b"}), R"({"error":"a\"b"})");
  EXPECT_EQ(event_json("maj", R"({"phase":"ready"})"), R"({"event":"maj","payload":{"phase":"ready"}})");
}

}  // namespace
}  // namespace velmora::testing
