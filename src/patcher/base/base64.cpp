/*
 * Decodes strict Base64 text into bytes. A table built at compile time maps each alphabet
 * character to its six-bit value and every other byte to -1, so one lookup both converts and
 * checks a character. Each group of four characters packs into 24 bits and yields three bytes, or
 * fewer only in a padded last group.
 */
#include "patcher/base/base64.hpp"

#include <array>

namespace qv {

namespace {

constexpr std::array<std::int8_t, 256> TABELA = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view ALFABETO = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < ALFABETO.size(); ++i)
    t[static_cast<unsigned char>(ALFABETO[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

std::optional<std::vector<std::uint8_t>> decodificar_base64(std::string_view texto) {
  if (texto.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // The size is a nonzero multiple of four here, so texto[size - 2] is in range; empty input gives
  // an empty vector.
  if (!texto.empty() && texto.back() == '=') pad = texto[texto.size() - 2] == '=' ? 2 : 1;

  std::vector<std::uint8_t> saida;
  saida.reserve(texto.size() / 4 * 3);
  for (std::size_t i = 0; i < texto.size(); i += 4) {
    const bool ultimo = i + 4 == texto.size();
    const std::size_t validos = ultimo ? 4 - pad : 4;
    std::uint32_t bloco = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t v = 0;
      if (k < validos) {
        v = TABELA[static_cast<unsigned char>(texto[i + k])];
        if (v < 0) return std::nullopt;  // also any "=" before the padding
      }
      bloco = (bloco << 6) | static_cast<std::uint32_t>(v);
    }
    saida.push_back(static_cast<std::uint8_t>(bloco >> 16));
    // For "TQ==", bloco is 0x4D0000, giving the single byte 0x4D.
    if (validos >= 3) saida.push_back(static_cast<std::uint8_t>(bloco >> 8));
    if (validos == 4) saida.push_back(static_cast<std::uint8_t>(bloco));
    // The bits of the last character that no output byte takes must be zero.
    if (validos == 2 && (bloco & 0xFFFF) != 0) return std::nullopt;
    if (validos == 3 && (bloco & 0xFF) != 0) return std::nullopt;
  }
  return saida;
}

}  // namespace qv
