// The window shell on GTK 3 + WebKitGTK 4.1: one window showing the embedded page, served from the
// velmora:// scheme under the content security policy, with the page's `velmora` object bridged to
// the dispatcher through a script-message handler.
//
// Build it and run it on the main thread; GTK is only ever touched there. The Application methods
// may be called from any thread: emit, pick_folder and request_exit marshal to the main thread;
// the others touch no GTK state (opening an address or a folder goes through GIO, which is safe
// from any thread).
#pragma once

#include "core/application.h"

namespace velmora::shell::gtk {

struct GtkShellOptions {
  // Let WebKitWebDriver drive the window (honoured in test builds only).
  bool automation = false;
  // Started by its predecessor after a self-update: takes the window over from it.
  bool after_update = false;
};

// The window's start. Its first question opens GTK and the session bus and makes the one-window
// check: when the user's session already shows the window, that window is asked to present itself
// and the answer is true. Building the shell fails when GTK cannot start (no display).
[[nodiscard]] core::ShellStart gtk_start(GtkShellOptions options);

}  // namespace velmora::shell::gtk
