// The roots parsed once for every TLS connection: what the parser refuses, and one store shared
// by every context it is given to.
#include "net/root_store.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "net/roots.h"

namespace velmora::testing {
namespace {

using namespace net::detail;

// Returns the bundle's text up to and including the first END line, so exactly one whole
// certificate; it relies on the bundle holding at least one certificate whose END line ends in a
// newline.
std::string first_certificate() {
  const std::string_view all = embedded_roots_pem();
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----\n";
  return std::string(all.substr(0, all.find(kEnd) + kEnd.size()));
}

struct Refused {
  const char* name;
  std::string pem;
};

TEST(RootStore, RefusesTextThatIsNotCertificates) {
  const std::string one = first_certificate();
  std::string damaged = one;
  damaged[damaged.size() / 2] = '!';  // inside the base64 body
  // Each case must make parse fail as a whole: good text followed by a damaged certificate is
  // refused rather than giving a store with one root, and cutting 40 characters drops the
  // 26-character END line and part of the body.
  const Refused cases[] = {
      {"empty", ""},
      {"no certificate", "rien à voir\n"},
      {"damaged body", damaged},
      {"good then damaged", one + damaged},
      {"cut short", one.substr(0, one.size() - 40)},
  };
  for (const Refused& refused : cases) {
    // The case name goes only into the failure message, to tell which text was accepted.
    EXPECT_FALSE(RootStore::parse(refused.pem)) << refused.name;
  }
}

TEST(RootStore, ParsesTheEmbeddedRootsOnceForEveryContext) {
  auto store = RootStore::parse(embedded_roots_pem());
  ASSERT_TRUE(store) << store.error();
  // Both client contexts start out with their own store; installing must leave them pointing at
  // the single parsed store, which the pointer comparison below checks.
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> first(SSL_CTX_new(TLS_client_method()),
                                                                &SSL_CTX_free);
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> second(SSL_CTX_new(TLS_client_method()),
                                                                 &SSL_CTX_free);
  ASSERT_TRUE(store->install(first.get()));
  ASSERT_TRUE(store->install(second.get()));
  EXPECT_EQ(SSL_CTX_get_cert_store(first.get()), SSL_CTX_get_cert_store(second.get()));
  X509_STORE* const shared = SSL_CTX_get_cert_store(first.get());
  const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(shared);
  // The shared store holds as many objects as there are embedded roots, even after being installed
  // into two contexts.
  EXPECT_EQ(static_cast<std::size_t>(sk_X509_OBJECT_num(objects)), embedded_root_count());
  // A null context is refused with false.
  EXPECT_FALSE(store->install(nullptr));
}

}  // namespace
}  // namespace velmora::testing
