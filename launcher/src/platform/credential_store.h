// One secret per service and user name, kept by the operating system's credential store: the
// Secret Service (through libsecret) on Linux, an item in the default collection.
//
// Every call but the store's construction talks to another process and blocks, possibly for long
// (a slow bus, an unlock prompt): run them on the blocking pool, never on the GTK main thread. Any
// thread may use a store and its entries, at the same time as others.
//
// Failures carry the store's own description, which never contains the secret. A missing
// credential is CredentialFault::Missing, told apart from every other failure; one that is there
// but stays locked (its unlock prompt dismissed or impossible) is Failed, never Missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/base/result.h"
#include "velmora/base/secret_text.h"

namespace velmora::platform {

enum class CredentialFault : std::uint8_t {
  Missing,  // no credential stored for this entry
  Failed,   // anything else: store unreachable, refused, locked, malformed secret
};

struct CredentialError {
  CredentialFault fault;
  std::string description;
};

class CredentialEntry;

struct CredentialStoreOptions {
  std::string label;  // the name a keyring manager shows for every item written
};

// The configured store. Construction does no I/O and cannot fail; it is meant to be built once per
// process and kept.
class CredentialStore {
 public:
  explicit CredentialStore(CredentialStoreOptions options);

  // Opens the entry of `service` and `user`; Failed when the store cannot be reached (no bus, or
  // no Secret Service on it).
  [[nodiscard]] Result<CredentialEntry, CredentialError> open(std::string_view service,
                                                              std::string_view user) const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

// One credential, present or not. Copies refer to the same credential.
class CredentialEntry {
 public:
  // The secret as text (the store keeps UTF-8 text).
  [[nodiscard]] Result<SecretText, CredentialError> read() const;
  // Creates the credential or replaces its secret.
  [[nodiscard]] Result<void, CredentialError> write(const SecretText& secret) const;
  // Missing when there was nothing to delete.
  [[nodiscard]] Result<void, CredentialError> remove() const;

  struct Impl;

 private:
  friend class CredentialStore;
  explicit CredentialEntry(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace velmora::platform
