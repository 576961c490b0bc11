// The Brotli decoder behind our handle idiom. Only include this header from .cpp files.
#pragma once

#include <brotli/decode.h>

#include <memory>

namespace qv::casca::brotli {

struct LiberarDecodificador {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using DecodificadorPtr = std::unique_ptr<BrotliDecoderState, LiberarDecodificador>;

inline DecodificadorPtr novo_decodificador() {
  return DecodificadorPtr(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
}

}  // namespace qv::casca::brotli
