// A shipping window offers no developer tools, whatever its environment says. WebKit serves its
// remote inspector, without any authentication, on the address that one of these variables names
// (WebKitWebDriver drives a browser through the same server): anything that reaches that port could
// read what the player types and call every operation the page may call. Test builds keep them,
// since their automation goes through them.
#pragma once

#include <array>

namespace velmora::shell::gtk {

inline constexpr std::array<const char*, 3> kRemoteInspectionVariables = {
    "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"};

// Removes those variables in a shipping build; does nothing in a test build. Call first in main(),
// before any thread starts and before WebKit is loaded, so that neither WebKit nor the processes it
// starts see them.
void refuse_remote_inspection();

}  // namespace velmora::shell::gtk
