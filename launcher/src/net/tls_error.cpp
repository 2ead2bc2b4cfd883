/*
 * Drains the thread's OpenSSL error queue into one message, each code rendered into a 256-byte
 * buffer and cut short if longer, so the next TLS call starts from an empty queue.
 */
#include "net/tls_error.h"

#include <openssl/err.h>

#include <array>

namespace velmora::net::detail {

std::string take_tls_error(std::string_view fallback) {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    if (!text.empty()) {
      text += "; ";
    }
    text += buffer.data();
  }
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace velmora::net::detail
