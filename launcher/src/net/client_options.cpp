#include "net/client_options.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>

#include "net/openssl_handles.h"
#include "net/tls_error.h"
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

// Each new TLS connection trusts the one parsed store and nothing else. A context the store cannot
// be given to fails the connection: there is no other trust to fall back on.
CURLcode install_roots(CURL* /*unused*/, void* context, void* roots) {
  return static_cast<const RootStore*>(roots)->install(static_cast<SSL_CTX*>(context))
             ? CURLE_OK
             : CURLE_SSL_CACERT_BADFILE;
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
  const SslContextPtr context(SSL_CTX_new(TLS_client_method()));
  if (context == nullptr || SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(context.get(), kCipherSuites) != 1 ||
      SSL_CTX_set1_groups_list(context.get(), kGroups) != 1) {
    return fail(take_tls_error("configuration TLS refusée"));
  }
  return {};
}

Result<void, std::string> apply_client_options(CURL* easy, const RootStore& roots, CURLSH* share) {
  const std::array<Result<void, std::string>, 23> results = {
      set(easy, CURLOPT_NOSIGNAL, 1L),
      // A transfer given up while its name lookup still runs is removed at once, its resolver
      // thread left to end on its own. Otherwise the removal waits for getaddrinfo on the network
      // thread, and every other transfer waits with it, as long as the lookup lasts (a minute with
      // silent name servers). The cost: that thread and its memory live on until the lookup ends.
      set(easy, CURLOPT_QUICK_EXIT, 1L),
      set(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
      set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      set(easy, CURLOPT_FOLLOWLOCATION, 0L),
      // An empty proxy and "*" keep curl from reading http_proxy, https_proxy, ALL_PROXY, no_proxy.
      set(easy, CURLOPT_PROXY, ""),
      set(easy, CURLOPT_NOPROXY, "*"),
      set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)),
      // One transfer per connection (see the reactor): nothing waits to share one.
      set(easy, CURLOPT_PIPEWAIT, 0L),
      set(easy, CURLOPT_SSLVERSION, kTls13Only),
      set(easy, CURLOPT_TLS13_CIPHERS, kCipherSuites),
      set(easy, CURLOPT_SSL_EC_CURVES, kGroups),
      set(easy, CURLOPT_SSL_VERIFYPEER, 1L),
      set(easy, CURLOPT_SSL_VERIFYHOST, 2L),
      // Debian's libcurl has a built-in bundle and path: clear both so that only the store the
      // context callback installs is trusted.
      set(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
      set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
      set(easy, CURLOPT_SSL_CTX_FUNCTION, &install_roots),
      set(easy, CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(&roots))),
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
