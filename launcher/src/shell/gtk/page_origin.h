// Where the window's own pages live and what a call from a page must satisfy before the dispatcher
// sees it. Pure functions of their arguments; no GTK. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/app_context.h"
#include "velmora/base/result.h"

namespace velmora::shell::gtk {

// The custom scheme that serves the embedded assets. It has a host, so the pages get a real origin
// (an empty host gives the origin "velmora://" and a storage origin of its own).
inline constexpr std::string_view kScheme = "velmora";
inline constexpr std::string_view kPageOrigin = "velmora://localhost";

// The address of the asset page (for example "index.html").
[[nodiscard]] std::string page_address(std::string_view page);

// True when `uri` is one of the application's own pages: scheme velmora, host localhost, nothing
// else in the authority.
[[nodiscard]] bool is_own_page(std::string_view uri);

// True when `uri` is the page itself, `page` of the application's own scheme, the only document the
// window may show: any other asset, a missing one or an outside address would replace the page with
// no way back. A fragment names a place in the same document.
[[nodiscard]] bool is_the_page(std::string_view uri, std::string_view page);

// The answer to a call of an operation the page may not call.
[[nodiscard]] std::string not_permitted(std::string_view operation);

// Checks one call from a page of window `window`, whose web view currently shows `page_uri`: the
// page must be the application's own and the operation in the window's permitted list. The error
// is the text the page receives; the call must then not be dispatched.
[[nodiscard]] Result<void, std::string> check_call(const core::AppContext& context, std::string_view window,
                                                   std::string_view page_uri, std::string_view operation);

}  // namespace velmora::shell::gtk
