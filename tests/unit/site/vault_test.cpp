// The session vault against a real Secret Service: gnome-keyring-daemon on a private D-Bus bus.
#include "site/vault.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "log_capture.h"
#include "platform/credential_store.h"
#include "platform/linux/glib.h"
#include "scoped_env.h"
#include "secret_service.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

namespace glib = platform::glib;
using namespace site;

// kService and kUser name the one credential entry that the vault reads and writes. raw_entry and
// items_by_attributes address that same entry, so tests can inspect what save_session left there.
constexpr const char* kService = "Velmora Lanceur";
constexpr const char* kUser = "session";

// Every token written or read here; none may reach a log line.
const std::vector<std::string> kSecrets = {"tok-5f3a9c-premier", "tok-8d1e77-second",
                                           "tok-array-91",       "tok-extra-42",
                                           "tok-left-in-place",  "tok-\"quoted\"\\slash-é"};

// The store is built once, as a function-local static. Each call opens the entry again and returns
// it by value. If the entry cannot be opened, the failure is recorded and the whole process
// aborts, because no test here can run without reaching that entry.
platform::CredentialEntry raw_entry() {
  static const platform::CredentialStore store(platform::CredentialStoreOptions{.label = "test"});
  auto entry = store.open(kService, kUser);
  if (!entry) {
    ADD_FAILURE() << "credential store: " << entry.error().description;
    std::abort();
  }
  return *entry;
}

// Any read error gives nullopt, whether the entry is missing or unreadable. Tests that must tell
// Missing from Failed call raw_entry().read() and check the fault.
std::optional<std::string> raw_secret() {
  auto secret = raw_entry().read();
  if (!secret) {
    return std::nullopt;
  }
  return std::string(secret->view());
}

// Plants arbitrary text in the entry, bypassing the vault, so load_session's parser sees exactly
// these bytes. ASSERT_TRUE in a void helper ends only this helper; the calling test goes on.
void write_raw(std::string_view text) {
  auto written = raw_entry().write(SecretText(text));
  ASSERT_TRUE(written) << written.error().description;
}

common::Session session(const char* token, const char* username) {
  return common::Session{SecretText(token), username};
}

// The items that hold attributes service "Velmora Lanceur" and user "session", whatever their schema.
std::vector<SecretItem*> items_by_attributes(glib::GObjectListPtr& holder) {
  // SECRET_SCHEMA_DONT_MATCH_NAME makes the search ignore the schema name. It therefore matches on
  // the two attributes alone, and finds items written under whatever schema the credential store
  // uses.
  static const SecretSchema kByAttributes = [] {
    SecretSchema schema{};
    schema.name = "any";
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  // The table has no key or value destroy functions and only borrows the literals and constants.
  // That is why the const_casts are there: nothing is freed or modified through them.
  const glib::GHashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes.get(), const_cast<char*>("user"), const_cast<char*>(kUser));
  glib::GErrorPtr error;
  // SECRET_SEARCH_ALL returns every matching item, not only the first, so a duplicate item would
  // show up as a size of 2. holder owns the returned list, so the SecretItem pointers stay valid
  // only while the caller keeps holder alive.
  holder.reset(secret_service_search_sync(nullptr, &kByAttributes, attributes.get(),
                                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr,
                                          glib::error_out(error)));
  // A failed search is recorded as a test failure, but the function still returns whatever list it
  // got, which may be empty.
  if (error) {
    ADD_FAILURE() << "search: " << error->message;
  }
  std::vector<SecretItem*> items;
  for (GList* l = holder.get(); l != nullptr; l = l->next) {
    items.push_back(static_cast<SecretItem*>(l->data));
  }
  return items;
}

class Vault : public ::testing::Test {
 protected:
  // Deletes any entry a previous test left, accepting Missing, so every test starts with nothing
  // kept. The log capture is created only after that cleanup, so the cleanup's own messages are
  // never counted.
  void SetUp() override {
    const auto& service = shared_secret_service();
    ASSERT_TRUE(service) << "no Secret Service: " << service.error();
    auto removed = raw_entry().remove();
    ASSERT_TRUE(removed || removed.error().fault == platform::CredentialFault::Missing);
    logs_ = std::make_unique<LogCapture>();
  }

  // logs_ is null when SetUp stopped before creating the capture, and then there is nothing to
  // screen. Otherwise every captured line is checked against every known token.
  void TearDown() override {
    if (!logs_) {
      return;
    }
    for (const auto& line : logs_->lines()) {
      for (const auto& secret : kSecrets) {
        EXPECT_EQ(line.find(secret), std::string::npos) << "secret in log line: " << line;
      }
    }
    logs_.reset();
  }

  // gtest evaluates the streamed message only when the expectation fails, so front() is called
  // only when at least one line exists.
  void expect_no_log() const { EXPECT_TRUE(logs_->lines().empty()) << logs_->lines().front(); }

  std::unique_ptr<LogCapture> logs_;
};

// With nothing stored, load gives nullopt, and clear must treat the missing entry as done, without
// a warning.
TEST_F(Vault, NothingKeptLoadsNoneAndClearsSilently) {
  EXPECT_EQ(load_session(), std::nullopt);
  clear_session();
  expect_no_log();
}

// The expected raw text pins the compact form: no spaces, token before username, quote and
// backslash escaped, tab written as \t, and é kept as is. For example, tok-"quoted"\slash-é is
// stored as "tok-\"quoted\"\\slash-é".
TEST_F(Vault, SaveWritesCompactJsonThatLoadsBackEqual) {
  const common::Session kept = session("tok-\"quoted\"\\slash-é", "Zoé\tL");
  ASSERT_TRUE(save_session(kept));
  EXPECT_EQ(raw_secret(), R"({"token":"tok-\"quoted\"\\slash-é","username":"Zoé\tL"})");
  EXPECT_EQ(load_session(), kept);
  expect_no_log();
}

// Finds the item by attributes alone. It then checks the label, and checks that the item's D-Bus
// object lies under the default collection.
TEST_F(Vault, ItemCarriesTheServiceAndUserAttributesInTheDefaultCollection) {
  ASSERT_TRUE(save_session(session("tok-5f3a9c-premier", "zoe")));
  glib::GObjectListPtr holder;
  const auto items = items_by_attributes(holder);
  ASSERT_EQ(items.size(), 1u);

  const glib::GCharPtr label(secret_item_get_label(items[0]));
  EXPECT_STREQ(label.get(), "Velmora Lanceur");

  glib::GErrorPtr error;
  const auto service = glib::GRef<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, glib::error_out(error)));
  ASSERT_TRUE(service) << glib::error_text(error, "");
  const auto collection = glib::GRef<SecretCollection>::adopt(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, glib::error_out(error)));
  ASSERT_TRUE(collection) << glib::error_text(error, "");
  const std::string collection_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  const std::string item_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(items[0]));
  // rfind with start position 0 is a prefix test. It yields 0 only when item_path begins with the
  // collection path followed by "/".
  EXPECT_EQ(item_path.rfind(collection_path + "/", 0), 0u) << item_path << " not in " << collection_path;
}

// The second save must replace the first item rather than add a second one beside it. The
// attribute search counts the items directly.
TEST_F(Vault, SavingTwiceKeepsOnlyTheSecond) {
  ASSERT_TRUE(save_session(session("tok-5f3a9c-premier", "premier")));
  ASSERT_TRUE(save_session(session("tok-8d1e77-second", "second")));
  EXPECT_EQ(load_session(), session("tok-8d1e77-second", "second"));
  glib::GObjectListPtr holder;
  EXPECT_EQ(items_by_attributes(holder).size(), 1u);
  expect_no_log();
}

// After a clear, a raw read must report Missing specifically, not Failed. The second clear, with
// nothing stored, must stay silent.
TEST_F(Vault, ClearRemovesTheKeptSessionAndAMissingOneIsSilent) {
  ASSERT_TRUE(save_session(session("tok-5f3a9c-premier", "zoe")));
  clear_session();
  EXPECT_EQ(load_session(), std::nullopt);
  EXPECT_EQ(raw_entry().read().error().fault, platform::CredentialFault::Missing);
  clear_session();
  expect_no_log();
}

// 0xff and 0xfe are not valid UTF-8, so the raw read reports Failed rather than Missing. Load
// gives nullopt without deleting the item.
TEST_F(Vault, ASecretThatIsNotTextLoadsNoneAndStaysInPlace) {
  write_raw("\xff\xfe{}");
  EXPECT_EQ(load_session(), std::nullopt);
  const auto secret = raw_entry().read();
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().fault, platform::CredentialFault::Failed);
  expect_no_log();
}

// name labels the row in test output, secret is the exact text planted in the entry, and loaded is
// what load_session must return for it.
struct StoredCase {
  const char* name;
  const char* secret;
  std::optional<common::Session> loaded;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name;
}

// Inherits Vault's SetUp and TearDown, so each table row starts with nothing kept and has its log
// lines screened for tokens.
class VaultReading : public Vault, public ::testing::WithParamInterface<StoredCase> {};

// Checks both the parsed result and that load left the stored text byte for byte unchanged,
// whether it parsed or not.
TEST_P(VaultReading, ReadsTheSessionRulesAndLeavesAnUnreadableSecretInPlace) {
  const auto& c = GetParam();
  write_raw(c.secret);
  EXPECT_EQ(load_session(), c.loaded);
  EXPECT_EQ(raw_secret(), std::string(c.secret));
  expect_no_log();
}

// Two forms load: a two-element array of token then username, and an object whose unknown keys are
// ignored and whose key order does not matter. Each rejected row breaks one rule: not JSON, no
// token, a duplicate key, a null token, the wrong array length, or text after the value.
INSTANTIATE_TEST_SUITE_P(
    Table, VaultReading,
    ::testing::Values(
        StoredCase{"ArrayOfTwoStrings", R"(["tok-array-91","zoe"])", session("tok-array-91", "zoe")},
        StoredCase{"ObjectWithAnExtraKey",
                   R"({"username":"zoe","extra":[1,{"a":null}],"token":"tok-extra-42"})",
                   session("tok-extra-42", "zoe")},
        StoredCase{"NotJson", "tok-left-in-place", std::nullopt},
        StoredCase{"ObjectWithoutToken", R"({"username":"zoe"})", std::nullopt},
        StoredCase{"TokenTwice", R"({"token":"tok-left-in-place","token":"x","username":"zoe"})",
                   std::nullopt},
        StoredCase{"NullToken", R"({"token":null,"username":"zoe"})", std::nullopt},
        StoredCase{"ArrayOfOne", R"(["tok-left-in-place"])", std::nullopt},
        StoredCase{"ArrayOfThree", R"(["tok-left-in-place","zoe","x"])", std::nullopt},
        StoredCase{"TrailingText", R"({"token":"tok-left-in-place","username":"zoe"} x)", std::nullopt}),
    case_name);

// The exit status of a check run in its own process: 0 when it found no problem.
int report(const std::vector<std::string>& problems) {
  // Writes each problem on its own line and flushes stderr before the caller exits the child
  // process, so nothing is lost.
  for (const auto& p : problems) {
    std::fprintf(stderr, "%s\n", p.c_str());
  }
  std::fflush(stderr);
  return problems.empty() ? 0 : 1;
}

// Compares the captured lines with the expected messages in order. A count mismatch is one
// problem, but the common prefix is still compared. A line passes when it contains the header, the
// message and the opening of an error field. For example, "session non gardée" needs the substring
// ` WARN launcher_lib::vault: session non gardée error="`.
std::vector<std::string> expect_lines(const LogCapture& logs, const std::vector<std::string>& messages) {
  std::vector<std::string> problems;
  const auto lines = logs.lines();
  if (lines.size() != messages.size()) {
    problems.push_back("expected " + std::to_string(messages.size()) + " lines, got " +
                       std::to_string(lines.size()));
  }
  for (std::size_t i = 0; i < lines.size() && i < messages.size(); ++i) {
    const std::string head = " WARN launcher_lib::vault: " + messages[i] + " error=\"";
    if (lines[i].find(head) == std::string::npos) {
      problems.push_back("line " + std::to_string(i) + " is not «" + head + "…»: " + lines[i]);
    }
    for (const auto& secret : kSecrets) {
      if (lines[i].find(secret) != std::string::npos) {
        problems.push_back("secret in log line: " + lines[i]);
      }
    }
  }
  return problems;
}

// Load, save and clear against a store that cannot be reached: each fails quietly with one WARN.
std::vector<std::string> unreachable_store_problems() {
  // The capture is created before the three calls, so the warnings of load, save and clear are all
  // collected: one identical line per operation.
  const LogCapture logs;
  std::vector<std::string> problems;
  if (load_session().has_value()) {
    problems.push_back("load gave a session");
  }
  if (save_session(session("tok-5f3a9c-premier", "zoe"))) {
    problems.push_back("save reported success");
  }
  clear_session();
  for (auto& p : expect_lines(logs, {"identifiant de session illisible", "identifiant de session illisible",
                                     "identifiant de session illisible"})) {
    problems.push_back(p);
  }
  return problems;
}

std::vector<std::string> with_an_unreachable_bus() {
  // Points the session bus at a socket path inside an empty temporary folder, where nothing
  // listens. ScopedEnv puts the variable back on return.
  const TempDir folder;
  const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "absent").string());
  return unreachable_store_problems();
}

std::vector<std::string> with_a_bus_but_no_secret_service() {
  const TempDir folder;
  // The bus object must stay alive during the checks. If it cannot start, its error text becomes
  // the single reported problem.
  auto bus = PrivateBus::start(folder.path());
  if (!bus) {
    return {bus.error()};
  }
  return unreachable_store_problems();
}

std::vector<std::string> with_a_locked_keyring() {
  // A successful save before locking guarantees that an item exists in the collection once it is
  // locked.
  auto service = PrivateSecretService::start();
  if (!service) {
    return {service.error()};
  }
  if (!save_session(session("tok-5f3a9c-premier", "zoe"))) {
    return {"save before locking failed"};
  }
  if (auto locked = (*service)->lock_default_collection(); !locked) {
    return {locked.error()};
  }
  // Created after the setup's save and lock, so only the three calls below can add lines.
  const LogCapture logs;
  std::vector<std::string> problems;
  if (load_session().has_value()) {
    problems.push_back("load gave a session from a locked keyring");
  }
  if (save_session(session("tok-8d1e77-second", "zoe"))) {
    problems.push_back("save into a locked keyring reported success");
  }
  // The item is still there, locked: clearing it fails and says so, rather than passing for "nothing kept".
  clear_session();
  // Three operations run, but exactly two warnings are expected, in this order.
  for (auto& p : expect_lines(logs, {"session non gardée", "session gardée impossible à effacer"})) {
    problems.push_back(p);
  }
  // Failed rather than Missing confirms that the locked item still exists after the clear.
  if (raw_entry().read().error().fault != platform::CredentialFault::Failed) {
    problems.push_back("a locked item read as missing");
  }
  return problems;
}

// Each runs in a fresh process: the session bus is chosen once per process.
class VaultWithoutStore : public ::testing::Test {
 protected:
  // The threadsafe style runs each death test in a freshly executed copy of the test binary, so
  // the child picks its session bus from the environment set inside the check.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VaultWithoutStore, AnUnreachableBusIsLoggedByEveryOperation) {
  // The check's problem list becomes the child's exit status, and the problems themselves go to
  // stderr. The empty pattern accepts any stderr, so only exit code 0 passes.
  EXPECT_EXIT(std::exit(report(with_an_unreachable_bus())), ::testing::ExitedWithCode(0), "");
}

TEST_F(VaultWithoutStore, ABusWithoutSecretServiceIsAnUnreachableStore) {
  EXPECT_EXIT(std::exit(report(with_a_bus_but_no_secret_service())), ::testing::ExitedWithCode(0), "");
}

TEST_F(VaultWithoutStore, ALockedKeyringRefusesTheWriteAndTheDelete) {
  EXPECT_EXIT(std::exit(report(with_a_locked_keyring())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::testing
