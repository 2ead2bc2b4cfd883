// The text of OpenSSL's queued errors for a message, the queue emptied on the way.
#pragma once

#include <string>
#include <string_view>

namespace velmora::net::detail {

// Every queued error, oldest first, joined by "; "; `fallback` when none is queued.
[[nodiscard]] std::string take_tls_error(std::string_view fallback);

}  // namespace velmora::net::detail
