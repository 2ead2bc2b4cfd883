/*
 * Takes the shared session connection once, stops it from ending the process when it closes, logs
 * the closing as a warning, and keeps a reference that is never dropped.
 */
#include "shell/gtk/session_bus.h"

#include "platform/linux/glib.h"
#include "velmora/base/log.h"

namespace velmora::shell::gtk {

namespace {

using platform::glib::error_out;
using platform::glib::GErrorPtr;
using platform::glib::GRef;

constexpr std::string_view kLogTarget = "launcher_lib::window";

// Never destroyed: the process ends with _Exit while others may still use the connection.
GRef<GDBusConnection>& kept_bus() {
  static GRef<GDBusConnection>& bus = *new GRef<GDBusConnection>();
  return bus;
}

}  // namespace

void outlive_session_bus() {
  if (kept_bus()) {
    return;
  }
  GErrorPtr error;
  // g_bus_get_sync hands out the process-wide shared connection, so the exit-on-close setting
  // below applies to every other user of it.
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error_out(error)));
  // No bus: the error is dropped and nothing is kept, so a later call tries to connect again.
  if (!bus) {
    return;
  }
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  g_signal_connect(bus.get(), "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError* cause, gpointer) {
                     log::warn(
                         kLogTarget, "bus de session perdu",
                         {{"error", cause != nullptr && cause->message != nullptr ? cause->message : ""}});
                   }),
                   nullptr);
  kept_bus() = std::move(bus);
}

}  // namespace velmora::shell::gtk
