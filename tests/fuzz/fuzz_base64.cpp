// The Base64 decoder: whatever it accepts is the one canonical encoding of what it gives
// back, and every canonical encoding is accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "patcher/base/base64.hpp"

namespace {

// Reference encoder: each group of up to three bytes becomes four characters, with '=' for
// positions past the input.
std::string codificar(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string saida;
  for (std::size_t i = 0; i < n; i += 3) {
    // Missing bytes count as zero: one byte 0x4D gives b = 0x4D0000, so the output is "TQ==".
    const std::uint32_t b = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < n ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < n ? bytes[i + 2] : 0);
    saida += ALFABETO[(b >> 18) & 63];
    saida += ALFABETO[(b >> 12) & 63];
    saida += i + 1 < n ? ALFABETO[(b >> 6) & 63] : '=';
    saida += i + 2 < n ? ALFABETO[b & 63] : '=';
  }
  return saida;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  // Whatever the decoder accepts must re-encode to itself, so it admits no second spelling, such
  // as non-zero padding bits.
  if (const auto bytes = qv::decodificar_base64(texto)) {
    if (codificar(bytes->data(), bytes->size()) != texto) std::abort();
  }
  // Round trip from the raw input: its canonical encoding must decode back to exactly these bytes.
  const std::string canonico = codificar(dados, tamanho);
  const auto de_volta = qv::decodificar_base64(canonico);
  if (!de_volta ||
      std::string_view(reinterpret_cast<const char*>(de_volta->data()), de_volta->size()) != texto) {
    std::abort();
  }
  return 0;
}
