// The session bus connection that GDBus shares within the process: the one-window check and the
// Secret Service (libsecret) both use it. GDBus ends a process whose shared session connection
// closes (the bus daemon has gone, the desktop session is being torn down): the launcher would die
// at once, with no exit step, and a held session would never be signed out.
//
// Main thread only: the connection reports its end through the default main context.
#pragma once

namespace velmora::shell::gtk {

// Connects to the session bus, if there is one, so that the process outlives it: when the bus ends,
// one WARN is logged and the launcher goes on, the one-window check and the Secret Service then
// failing as they do without a bus. The connection is held until the process ends, so that every
// later user of the shared connection gets this one, closed, rather than a new one that would end
// the process again. Does nothing without a bus, and nothing the second time.
void outlive_session_bus();

}  // namespace velmora::shell::gtk
