#pragma once
// OpenSSL behind one header. Only include this header from .cpp files.

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "patcher/base/handle.hpp"

namespace qv {

using EvpMdCtxPtr = handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpPkeyPtr = handle<EVP_PKEY, EVP_PKEY_free>;
using BignumPtr = handle<BIGNUM, BN_free>;
using BnCtxPtr = handle<BN_CTX, BN_CTX_free>;

}  // namespace qv
