// OpenSSL and zlib handles of the publisher. Include only from .cpp files.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace qv::publicacao {

template <class T, void (*Liberar)(T*)>
struct Liberador {
  void operator()(T* p) const noexcept { Liberar(p); }
};
template <class T, void (*Liberar)(T*)>
using handle = std::unique_ptr<T, Liberador<T, Liberar>>;

inline void liberar_bio(BIO* b) { BIO_free_all(b); }

using EvpPkeyPtr = handle<EVP_PKEY, EVP_PKEY_free>;
using EvpMdCtxPtr = handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using BioPtr = handle<BIO, liberar_bio>;

}  // namespace qv::publicacao
