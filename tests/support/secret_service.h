// A private Secret Service for tests, so that the credential store is exercised for real without
// touching the user's own bus or keyrings:
//
//   PrivateBus            dbus-daemon --session on a socket in a private folder, with no service
//                         activation (nothing can start behind the test's back)
//   PrivateSecretService  a PrivateBus plus gnome-keyring-daemon --foreground --unlock
//                         --components=secrets, with HOME and the XDG folders in the same private
//                         folder and a login keyring created unlocked from a password on its input
//
// Each points this process's DBUS_SESSION_BUS_ADDRESS at its bus while it lives. GDBus reads that
// variable once, at the process's first session-bus use, and libsecret keeps its connection: start
// one before the code under test first talks to the bus, and at most one per process. Start it from
// the test's main thread (children die with the thread that started them). Dropping it stops and
// reaps every process it started, having told GDBus not to end this process when the bus goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "velmora/base/result.h"

namespace velmora::testing {

class PrivateBus {
 public:
  // Starts the daemon with its socket and log in `folder`, and waits for its address.
  [[nodiscard]] static Result<std::unique_ptr<PrivateBus>, std::string> start(
      const std::filesystem::path& folder);
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus();

  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  PrivateBus(ChildProcess daemon, std::string address);
  ChildProcess daemon_;
  std::string address_;
  std::unique_ptr<ScopedEnv> env_;
};

class PrivateSecretService {
 public:
  [[nodiscard]] static Result<std::unique_ptr<PrivateSecretService>, std::string> start();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;
  ~PrivateSecretService();

  [[nodiscard]] const std::string& bus_address() const { return bus_->address(); }
  // Locks the default collection, as a screen lock does; it cannot be unlocked again here, since
  // unlocking needs a prompt that this private bus cannot show.
  [[nodiscard]] Result<void, std::string> lock_default_collection() const;

 private:
  PrivateSecretService() = default;
  TempDir folder_;
  std::unique_ptr<PrivateBus> bus_;
  std::optional<ChildProcess> keyring_;
};

// One Secret Service for the whole test program, started on first use and stopped once every test
// has run: GDBus and libsecret stay bound to the first session bus the process used.
[[nodiscard]] const Result<std::unique_ptr<PrivateSecretService>, std::string>& shared_secret_service();

}  // namespace velmora::testing
