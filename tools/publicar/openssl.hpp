// OpenSSL handles of the publisher. Include only from .cpp files.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "patcher/base/handle.hpp"

namespace qv::publicacao {

using EvpPkeyPtr = handle<EVP_PKEY, EVP_PKEY_free>;
using EvpMdCtxPtr = handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using BioPtr = handle<BIO, BIO_free_all>;

}  // namespace qv::publicacao
