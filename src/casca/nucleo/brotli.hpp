// The Brotli decoder behind our handle idiom. Only include this header from .cpp files.
#pragma once

#include <brotli/decode.h>

#include "patcher/base/handle.hpp"

namespace qv::casca::brotli {

using DecodificadorPtr = handle<BrotliDecoderState, BrotliDecoderDestroyInstance>;

inline DecodificadorPtr novo_decodificador() {
  return DecodificadorPtr(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
}

}  // namespace qv::casca::brotli
