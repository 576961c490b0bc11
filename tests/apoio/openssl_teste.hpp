#pragma once
// OpenSSL handles of the test support, beside the engine's own. Only include this header from
// .cpp files.

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "patcher/cripto/openssl.hpp"

namespace qv::teste {

using BioPtr = handle<BIO, BIO_free>;
using X509Ptr = handle<X509, X509_free>;
using SslCtxPtr = handle<SSL_CTX, SSL_CTX_free>;
using SslPtr = handle<SSL, SSL_free>;

}  // namespace qv::teste
