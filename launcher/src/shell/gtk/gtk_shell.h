// The window shell on GTK 3 + WebKitGTK 4.1: one window showing the embedded page, served from the
// velmora:// scheme under the content security policy, with the page's `velmora` object bridged to
// the dispatcher through a script-message handler.
//
// Build it and run it on the main thread; GTK is only ever touched there. The Application methods
// may be called from any thread: emit, pick_folder and request_exit marshal to the main thread;
// the others touch no GTK state (opening an address or a folder goes through GIO, which is safe
// from any thread).
#pragma once

#include <memory>
#include <string>

#include "core/app_context.h"
#include "core/application.h"
#include "velmora/base/result.h"

namespace velmora::shell::gtk {

struct GtkShellOptions {
  // Let WebKitWebDriver drive the window (honoured in test builds only).
  bool automation = false;
  // Started by its predecessor after a self-update: takes the window over from it.
  bool after_update = false;
};

// Fails when GTK cannot start (no display). When the user's session already shows the window (one
// window per session), that window is asked to present itself and the shell returned only ends
// the program with 0: it runs neither the setup step nor the exit step.
[[nodiscard]] Result<std::unique_ptr<core::Shell>, std::string> make_gtk_shell(
    const core::AppContext& context, core::ShellHooks hooks, GtkShellOptions options);

}  // namespace velmora::shell::gtk
