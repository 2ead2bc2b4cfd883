/*
 * Runs a private dbus-daemon and gnome-keyring-daemon for tests and shares one instance across the
 * test program. PrivateBus::start spawns the daemon from a written configuration, reads its
 * address, points DBUS_SESSION_BUS_ADDRESS at it, and takes the shared session connection with
 * exit-on-close off. PrivateSecretService::start builds private HOME and XDG folders, starts a
 * PrivateBus there, and launches the keyring with only those variables. It then polls a separate
 * probe connection until the default collection reads unlocked. Teardown goes keyring first, then
 * bus daemon, then the connection hold and the variable.
 */
#include "secret_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "eventually.h"
#include "platform/linux/glib.h"

namespace velmora::testing {

namespace {

using namespace std::chrono_literals;

// How long a daemon may take to come up; past it, it has failed to start (not a test limit).
constexpr auto kStartLimit = 30s;

// The keyring's password: fed on the daemon's standard input, which creates the login keyring
// unlocked and makes it the default collection.
constexpr const char* kKeyringPassword = "velmora-test";

using platform::glib::GErrorPtr;
using platform::glib::GRef;
using platform::glib::GVariantPtr;

Result<std::string, std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH, a fixed /usr/bin:/bin is searched. Directories are tried in order, and the first
  // executable candidate wins.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets the entry after the last colon be tried, and find's npos is clamped by min to the
  // string's end. An empty entry gives the bare name, checked against the current folder.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return fail(name + " not found on PATH (scripts/setup installs it)");
}

GVariantPtr call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                 GVariant* arguments, const char* reply_type) {
  GError* raw = nullptr;
  // NO_AUTO_START keeps the bus from launching a service for the call. GDBus checks the reply
  // against reply_type and waits up to 2000 ms; on any error it returns null.
  GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method,
                                                arguments, G_VARIANT_TYPE(reply_type),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &raw));
  // The error is only released here; callers detect failure by the null reply.
  const GErrorPtr error(raw);
  return reply;
}

// The default collection exists and is unlocked.
bool default_collection_unlocked(GDBusConnection* bus) {
  const GVariantPtr alias = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                 "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (!alias) {
    return false;
  }
  const gchar* collection = nullptr;
  g_variant_get(alias.get(), "(&o)", &collection);
  // ReadAlias answers "/" when no collection has the alias. The borrowed path stays valid only
  // while alias lives.
  if (std::string_view(collection) == "/") {
    return false;
  }
  const GVariantPtr locked =
      call(bus, collection, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
  if (!locked) {
    return false;
  }
  GVariant* inner = nullptr;
  // Get wraps the property in a variant; "(v)" hands back a new reference, which value takes over.
  g_variant_get(locked.get(), "(v)", &inner);
  const GVariantPtr value(inner);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(value.get());
}

// The process's shared session-bus connection, held (with exit-on-close off) until the bus daemon
// has been stopped: GDBus would otherwise end the process when the bus closes.
GRef<GDBusConnection>& shared_bus_hold() {
  static GRef<GDBusConnection> hold;
  return hold;
}

}  // namespace

PrivateBus::PrivateBus(ChildProcess daemon, std::string address)
    : daemon_(std::move(daemon)), address_(std::move(address)) {}

Result<std::unique_ptr<PrivateBus>, std::string> PrivateBus::start(const std::filesystem::path& folder) {
  const auto program = find_program("dbus-daemon");
  if (!program) {
    return fail(program.error());
  }
  std::filesystem::create_directories(folder);
  const auto config = folder / "bus.conf";
  // The configuration names no service folders, allows every send, eavesdrop and ownership, and
  // accepts only EXTERNAL authentication on a socket file in folder.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path="
      << (folder / "bus").string()
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
  // --nofork keeps the daemon as the spawned process. --print-address=1 writes its address on
  // standard output, left unredirected so read_line can take it as the first line.
  auto daemon =
      ChildProcess::spawn({*program, "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                          ChildOutput{.stdout_file = std::nullopt, .stderr_file = folder / "dbus.log"});
  if (!daemon) {
    return fail(daemon.error());
  }
  auto address = daemon->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(kStartLimit));
  if (!address || address->empty()) {
    return fail("dbus-daemon gave no address: " + (address ? std::string("empty line") : address.error()) +
                "; its log: " + read_file(folder / "dbus.log"));
  }
  std::unique_ptr<PrivateBus> bus(new PrivateBus(std::move(*daemon), *address));
  // The variable must point at the private bus before g_bus_get_sync, because GDBus reads it once,
  // at the first session-bus use. Returning a failure below drops bus, which stops the daemon and
  // restores the variable.
  bus->env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus->address_);

  GError* raw = nullptr;
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  const GErrorPtr error(raw);
  if (shared == nullptr) {
    return fail(std::string("session bus: ") + (error ? error->message : "?"));
  }
  // With exit-on-close left on, stopping the daemon would close this connection and end the test
  // process.
  g_dbus_connection_set_exit_on_close(shared, FALSE);
  shared_bus_hold() = GRef<GDBusConnection>::adopt(shared);
  return bus;
}

PrivateBus::~PrivateBus() {
  // The daemon stops before the hold is released. env_, a member, restores the variable after this
  // body runs.
  daemon_.stop();
  shared_bus_hold() = {};
}

Result<std::unique_ptr<PrivateSecretService>, std::string> PrivateSecretService::start() {
  const auto env = find_program("env");
  const auto shell = find_program("sh");
  const auto keyring = find_program("gnome-keyring-daemon");
  if (!env || !shell || !keyring) {
    // Reports the first program not found, in the order env, sh, gnome-keyring-daemon.
    return fail(!env ? env.error() : !shell ? shell.error() : keyring.error());
  }
  std::unique_ptr<PrivateSecretService> service(new PrivateSecretService());
  const auto& root = service->folder_.path();
  const auto home = root / "home";
  const auto runtime_dir = root / "run";
  for (const auto& dir : {home / ".local/share", home / ".config", home / ".cache", runtime_dir}) {
    std::filesystem::create_directories(dir);
  }
  // The runtime folder gets owner-only access, as XDG runtime folders are expected to have.
  std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);

  auto bus = PrivateBus::start(root / "bus");
  if (!bus) {
    return fail(bus.error());
  }
  service->bus_ = std::move(*bus);

  // env -i gives the daemon only the private folders; the shell's exec keeps the same process, with
  // the password as its standard input.
  const std::string script = std::string("exec \"$0\" --foreground --unlock --components=secrets <<'END'\n") +
                             kKeyringPassword + "\nEND\n";
  // sh -c takes *keyring as $0, and the quoted END delimiter keeps the password from shell
  // expansion.
  auto daemon = ChildProcess::spawn(
      {*env, "-i", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
       "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
       "XDG_RUNTIME_DIR=" + runtime_dir.string(), "DBUS_SESSION_BUS_ADDRESS=" + service->bus_->address(),
       "LANG=C.UTF-8", *shell, "-c", script, *keyring},
      ChildOutput{.stdout_file = root / "keyring.log", .stderr_file = root / "keyring.log"});
  if (!daemon) {
    return fail(daemon.error());
  }
  service->keyring_.emplace(std::move(*daemon));

  GError* raw = nullptr;
  // A connection of its own, rather than the shared one, probes the keyring; it is closed and
  // unreferenced before returning.
  GDBusConnection* probe = g_dbus_connection_new_for_address_sync(
      service->bus_->address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  const GErrorPtr error(raw);
  if (probe == nullptr) {
    return fail(std::string("probe connection: ") + (error ? error->message : "?"));
  }
  const auto probe_hold = GRef<GDBusConnection>::adopt(probe);
  bool unlocked = false;
  // Polls until the collection reads unlocked or the daemon has ended, up to kStartLimit. Settled
  // without unlocked means the daemon ended.
  const bool settled = eventually(
      [&] {
        unlocked = default_collection_unlocked(probe);
        return unlocked || !service->keyring_->running();
      },
      kStartLimit);
  if (!unlocked) {
    return fail((settled ? "gnome-keyring-daemon ended: "
                         : "gnome-keyring-daemon gave no unlocked default collection: ") +
                read_file(root / "keyring.log"));
  }
  g_dbus_connection_close_sync(probe, nullptr, nullptr);
  return service;
}

Result<void, std::string> PrivateSecretService::lock_default_collection() const {
  GError* raw = nullptr;
  // This returns the process's shared connection with a new reference, which hold drops at the
  // end.
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  const GErrorPtr error(raw);
  if (shared == nullptr) {
    return fail(std::string("session bus: ") + (error ? error->message : "?"));
  }
  const auto hold = GRef<GDBusConnection>::adopt(shared);
  const GVariantPtr alias = call(shared, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                 "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (!alias) {
    return fail(std::string("no default collection"));
  }
  const gchar* collection = nullptr;
  g_variant_get(alias.get(), "(&o)", &collection);
  // "^ao" builds an array of object paths from this null-terminated list of one.
  const gchar* paths[] = {collection, nullptr};
  const GVariantPtr locked = call(shared, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                  "Lock", g_variant_new("(^ao)", paths), "(aoo)");
  if (!locked) {
    return fail(std::string("Lock failed"));
  }
  return {};
}

PrivateSecretService::~PrivateSecretService() {
  // The keyring stops while its bus still runs. Resetting bus_ then stops dbus-daemon, and
  // folder_, destroyed afterwards, removes the private folders.
  if (keyring_) {
    keyring_->stop();
  }
  bus_.reset();
}

namespace {

class SecretServiceEnvironment : public ::testing::Environment {
 public:
  using Started = Result<std::unique_ptr<PrivateSecretService>, std::string>;
  static const Started& service() {
    // The first call starts the service, and the result is kept, failure included. Later callers
    // get the same service or the same error without a new start.
    if (!started_) {
      started_.emplace(PrivateSecretService::start());
    }
    return *started_;
  }
  // Runs once every test has run, stopping the processes before the program exits.
  void TearDown() override { started_.reset(); }

 private:
  static inline std::optional<Started> started_;
};

[[maybe_unused]] ::testing::Environment* const kSecretServiceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

}  // namespace

const Result<std::unique_ptr<PrivateSecretService>, std::string>& shared_secret_service() {
  return SecretServiceEnvironment::service();
}

}  // namespace velmora::testing
