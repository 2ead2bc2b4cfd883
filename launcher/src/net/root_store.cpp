/*
 * Parses concatenated PEM text into one OpenSSL certificate store and lends that store to TLS
 * contexts. parse reads certificates until the reader runs out, then inspects the error queue to
 * tell the end of the text from a damaged certificate. install gives the context its own reference
 * to the same store.
 */
#include "net/root_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>

#include "net/tls_error.h"

namespace velmora::net::detail {
Result<RootStore, std::string> RootStore::parse(std::string_view pem) {
  // Errors left queued by earlier calls would otherwise be taken for this parse's failure by the
  // check after the loop.
  ERR_clear_error();
  // The memory buffer takes an int length, so longer text is refused before the cast.
  if (pem.size() > INT_MAX) {
    return fail(std::string("certificats racines trop longs"));
  }
  X509StorePtr store(X509_STORE_new());
  const BioPtr input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (store == nullptr || input == nullptr) {
    return fail(take_tls_error("mémoire insuffisante"));
  }
  int count = 0;
  for (;;) {
    const X509Ptr certificate(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
    if (certificate == nullptr) {
      break;
    }
    if (X509_STORE_add_cert(store.get(), certificate.get()) != 1) {
      return fail(take_tls_error("certificat racine refusé"));
    }
    ++count;
  }
  // The loop ends on "no start line" at the end of the text; anything else is a damaged certificate.
  const unsigned long last = ERR_peek_last_error();
  if (last != 0 && !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)) {
    return fail(take_tls_error("certificat racine illisible"));
  }
  ERR_clear_error();
  if (count == 0) {
    return fail(std::string("aucun certificat racine"));
  }
  return RootStore(std::move(store));
}

bool RootStore::install(SSL_CTX* context) const {
  if (context == nullptr || X509_STORE_up_ref(store_.get()) != 1) {
    return false;
  }
  SSL_CTX_set_cert_store(context, store_.get());  // takes the reference just added
  return true;
}

}  // namespace velmora::net::detail
