// OpenSSL's handles, each declared once for the network code (velmora/base/c_handle.h says how
// they are held).
#pragma once

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "velmora/base/c_handle.h"

namespace velmora::net::detail {

using BioPtr = Owned<BIO, BIO_free>;
using SslContextPtr = Owned<SSL_CTX, SSL_CTX_free>;
using X509Ptr = Owned<X509, X509_free>;
using X509StorePtr = Owned<X509_STORE, X509_STORE_free>;

}  // namespace velmora::net::detail
