/*
 * Encodes bytes as Z85 text and builds the page channel's key from 16 random bytes with it. Each
 * four-byte group, read big-endian, becomes five base-85 digits, most significant first.
 */
#include "casca/nucleo/z85.hpp"

#include <array>
#include <cstdlib>
#include <random>

namespace qv::casca {

namespace {
constexpr char ALFABETO[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) std::abort();  // a key of the wrong length is a programming error
  std::string saida;
  saida.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t valor = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    char bloco[5];
    // Digits are filled from the end: the value 85 gives "00010". Five digits always suffice
    // because 2^32 is below 85^5.
    for (int j = 4; j >= 0; --j) {
      bloco[j] = ALFABETO[valor % 85];
      valor /= 85;
    }
    saida.append(bloco, 5);
  }
  return saida;
}

std::string nova_chave_canal() {
  // std::random_device reads the kernel's generator (getrandom) with libstdc++ on Linux.
  std::random_device aleatorio;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const auto v = aleatorio();
    // Each draw fills four bytes, low byte first; four draws give the 16 bytes, which become 20
    // characters.
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
  }
  return z85(bytes);
}

}  // namespace qv::casca
