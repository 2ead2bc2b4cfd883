// The root certificates compiled into the program (generated at build time by launcher/roots.cmake
// from Debian's copy of the Mozilla store; a test build appends its test root).
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::net::detail {

// Concatenated PEM certificates, static storage; safe from any thread.
[[nodiscard]] std::string_view embedded_roots_pem();
[[nodiscard]] std::size_t embedded_root_count();

}  // namespace velmora::net::detail
