#include "net/client_options.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <memory>

#include "platform/sockets.h"

namespace velmora::net::detail {
namespace {

// Through an int first: g++ 12 mis-warns on CURL_SSLVERSION_MAX_TLSv1_3 converted straight to long.
constexpr int kMaxTls13 = CURL_SSLVERSION_MAX_TLSv1_3;
constexpr long kTls13Only = CURL_SSLVERSION_TLSv1_3 | kMaxTls13;

// Every socket curl connects through is close-on-exec, so the game client never inherits one.
curl_socket_t open_socket(void* /*unused*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return platform::open_cloexec_socket(address->family, address->socktype, address->protocol);
}

std::string take_tls_error() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    if (!text.empty()) {
      text += "; ";
    }
    text += buffer.data();
  }
  return text.empty() ? std::string("configuration TLS refusée") : text;
}

template <typename T>
Result<void, std::string> set(CURL* easy, CURLoption option, T value) {
  const CURLcode code = curl_easy_setopt(easy, option, value);
  if (code != CURLE_OK) {
    return fail(std::string(curl_easy_strerror(code)));
  }
  return {};
}

}  // namespace

Result<void, std::string> check_tls_configuration() {
  ERR_clear_error();
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                  &SSL_CTX_free);
  if (context == nullptr || SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(context.get(), kCipherSuites) != 1 ||
      SSL_CTX_set1_groups_list(context.get(), kGroups) != 1) {
    return fail(take_tls_error());
  }
  return {};
}

Result<void, std::string> apply_client_options(CURL* easy, std::string& roots_pem, CURLSH* share) {
  curl_blob roots{roots_pem.data(), roots_pem.size(), CURL_BLOB_NOCOPY};
  const std::array<Result<void, std::string>, 21> results = {
      set(easy, CURLOPT_NOSIGNAL, 1L),
      set(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
      set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      set(easy, CURLOPT_FOLLOWLOCATION, 0L),
      // An empty proxy and "*" keep curl from reading http_proxy, https_proxy, ALL_PROXY, no_proxy.
      set(easy, CURLOPT_PROXY, ""),
      set(easy, CURLOPT_NOPROXY, "*"),
      set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)),
      set(easy, CURLOPT_PIPEWAIT, 1L),
      set(easy, CURLOPT_SSLVERSION, kTls13Only),
      set(easy, CURLOPT_TLS13_CIPHERS, kCipherSuites),
      set(easy, CURLOPT_SSL_EC_CURVES, kGroups),
      set(easy, CURLOPT_SSL_VERIFYPEER, 1L),
      set(easy, CURLOPT_SSL_VERIFYHOST, 2L),
      // Debian's libcurl has a built-in bundle and path: clear both so only the blob is trusted.
      set(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
      set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
      set(easy, CURLOPT_CAINFO_BLOB, &roots),
      set(easy, CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr)),
      set(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L),
      set(easy, CURLOPT_SHARE, share),
      set(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket),
      set(easy, CURLOPT_BUFFERSIZE, 64L * 1024L),
  };
  for (const auto& result : results) {
    if (!result) {
      return result;
    }
  }
  return {};
}

}  // namespace velmora::net::detail
