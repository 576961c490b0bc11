/*
 * Checks that text is well-formed UTF-8. decodificar_utf8 reads one sequence, taking its length
 * and payload bits from the lead byte. utf8_valido walks the whole text, passing runs of ASCII
 * eight bytes at a time and decoding anything else one sequence at a time.
 */
#include "patcher/base/utf8.hpp"

#include <cstring>

namespace qv {

std::optional<std::uint32_t> decodificar_utf8(std::string_view t, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(t[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t n;
  std::uint32_t cp, minimo;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 1, cp = b0 & 0x1F, minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 2, cp = b0 & 0x0F, minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 3, cp = b0 & 0x07, minimo = 0x10000;
  } else {
    return std::nullopt;
  }
  // The caller must keep i below t.size(); the sequence needs n more bytes after the lead byte.
  if (t.size() - i <= n) return std::nullopt;
  for (std::size_t k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(t[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms fail here: E0 80 80 decodes to 0, which is below minimo 0x800.
  if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += n + 1;
  return cp;
}

bool utf8_valido(std::string_view t) {
  constexpr std::uint64_t BITS_ALTOS = 0x8080808080808080;
  for (std::size_t i = 0; i < t.size();) {
    // Manifests and states are almost all ASCII: pass over it eight bytes at a time.
    std::uint64_t bloco;
    if (t.size() - i >= sizeof bloco) {
      std::memcpy(&bloco, t.data() + i, sizeof bloco);
      if ((bloco & BITS_ALTOS) == 0) {
        i += sizeof bloco;
        continue;
      }
    }
    if (!decodificar_utf8(t, i)) return false;
  }
  return true;
}

}  // namespace qv
