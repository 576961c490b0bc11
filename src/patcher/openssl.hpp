#pragma once
// OpenSSL behind one header. Only include this header from .cpp files.

#include <openssl/evp.h>

#include "patcher/handle.hpp"

namespace qv {

using EvpMdCtxPtr = handle<EVP_MD_CTX, EVP_MD_CTX_free>;

}  // namespace qv
