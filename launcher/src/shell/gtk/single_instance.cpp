/*
 * Wraps a GApplication registration on the session bus. claim either finds a remote owner,
 * activates it and marks this start as presented elsewhere, or becomes the owner, with "activate"
 * calling the boxed present callback. give_up clears that callback and releases the bus name
 * directly. Any failure leaves an instance with no application, which behaves like alone().
 */
#include "shell/gtk/single_instance.h"

namespace velmora::shell::gtk {

namespace {

using platform::glib::error_out;
using platform::glib::GErrorPtr;
using platform::glib::GRef;
using platform::glib::GVariantPtr;

constexpr int kReleaseTimeoutMs = 1000;

}  // namespace

SingleInstance SingleInstance::alone() {
  return SingleInstance();
}

SingleInstance SingleInstance::claim(const std::string& identifier, bool take_over) {
  SingleInstance instance;
  // An invalid identifier yields an instance with no application, the same as alone().
  if (g_application_id_is_valid(identifier.c_str()) == FALSE) {
    return instance;
  }
  // Every registration allows replacement, so a later start with take_over can replace this owner.
  auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_ALLOW_REPLACEMENT | (take_over ? G_APPLICATION_REPLACE : G_APPLICATION_DEFAULT_FLAGS));
  auto application = GRef<GApplication>::adopt(g_application_new(identifier.c_str(), flags));
  GErrorPtr error;
  if (!application || g_application_register(application.get(), nullptr, error_out(error)) == FALSE) {
    return instance;
  }
  if (g_application_get_is_remote(application.get()) != FALSE) {
    if (take_over) {
      // An owner that does not let itself be replaced must not stop the hand-over.
      return instance;
    }
    g_application_activate(application.get());
    // Flushed so that the activate message has left before this start ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application.get())) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    instance.elsewhere_ = true;
    return instance;
  }
  g_signal_connect(application.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer present) {
                     auto& callback = *static_cast<std::function<void()>*>(present);
                     if (callback) {
                       callback();
                     }
                   }),
                   instance.present_.get());
  // GApplication quits on losing its name; a replaced launcher still has a hand-over to finish.
  g_signal_connect(application.get(), "name-lost",
                   G_CALLBACK(+[](GApplication*, gpointer) -> gboolean { return TRUE; }), nullptr);
  instance.application_ = std::move(application);
  instance.identifier_ = identifier;
  return instance;
}

void SingleInstance::on_present(std::function<void()> present) {
  *present_ = std::move(present);
}

void SingleInstance::give_up() {
  if (!application_) {
    return;
  }
  *present_ = nullptr;
  // ReleaseName goes straight to the bus daemon; its reply and any failure are both ignored, after
  // at most kReleaseTimeoutMs.
  GDBusConnection* bus = g_application_get_dbus_connection(application_.get());
  if (bus == nullptr) {
    return;
  }
  // Releasing a name this process no longer owns (it was replaced) changes nothing.
  const GVariantPtr released(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", identifier_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kReleaseTimeoutMs, nullptr, nullptr));
}

}  // namespace velmora::shell::gtk
