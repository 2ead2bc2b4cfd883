/*
 * Keeps the session in one credential-store entry. Each operation opens the entry through a store
 * built once per process, then reads, writes or removes it. session_entry logs when the entry
 * cannot be opened, so its callers then return quietly.
 */
#include "site/vault.h"

#include <string_view>

#include "platform/credential_store.h"
#include "velmora/base/log.h"

namespace velmora::site {

namespace {

constexpr std::string_view kLogTarget = "launcher_lib::vault";
constexpr std::string_view kService = "Velmora Lanceur";
constexpr std::string_view kUser = "session";

platform::CredentialStore init_credential_store() {
  return platform::CredentialStore(platform::CredentialStoreOptions{.label = "Velmora Lanceur"});
}

// Built by the first caller from any thread; callers arriving meanwhile wait for it.
const platform::CredentialStore& credential_store() {
  static const platform::CredentialStore store = init_credential_store();
  return store;
}

// The entry is opened again on each call. A failure is logged here, once for load, save and clear
// alike.
std::optional<platform::CredentialEntry> session_entry() {
  auto entry = credential_store().open(kService, kUser);
  if (!entry) {
    log::warn(kLogTarget, "identifiant de session illisible", {{"error", entry.error().description}});
    return std::nullopt;
  }
  return std::move(*entry);
}

}  // namespace

std::optional<common::Session> load_session() {
  const auto entry = session_entry();
  if (!entry) {
    return std::nullopt;
  }
  // A failed read, and a secret that is not a Session, both give none without logging and leave
  // the entry untouched.
  const auto secret = entry->read();
  if (!secret) {
    return std::nullopt;
  }
  auto session = common::session_from_json(secret->view());
  if (!session) {
    return std::nullopt;
  }
  return std::move(*session);
}

bool save_session(const common::Session& session) {
  const SecretText secret = common::session_to_json(session);
  const auto entry = session_entry();
  if (!entry) {
    return false;
  }
  const auto written = entry->write(secret);
  if (!written) {
    log::warn(kLogTarget, "session non gardée", {{"error", written.error().description}});
    return false;
  }
  return true;
}

void clear_session() {
  const auto entry = session_entry();
  if (!entry) {
    return;
  }
  const auto removed = entry->remove();
  // Missing is the ordinary case of nothing kept, so only other faults are logged.
  if (!removed && removed.error().fault != platform::CredentialFault::Missing) {
    log::warn(kLogTarget, "session gardée impossible à effacer", {{"error", removed.error().description}});
  }
}

}  // namespace velmora::site
