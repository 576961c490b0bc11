#include "patcher/json/escritor.hpp"

#include <cstdint>
#include <cstring>

namespace qv::json {

namespace {

// From `i`: the first byte that needs an escape, or the end. Eight bytes at a time while none
// of them does: paths and hashes are long and have none.
std::size_t proximo_escape(std::string_view texto, std::size_t i) {
  constexpr std::uint64_t UNS = 0x0101010101010101;
  constexpr std::uint64_t ALTOS = 0x8080808080808080;
  // The high bit of a lane of the result is set when that lane of `v` is zero (or, past the
  // first such lane, possibly spuriously): enough to tell whether any lane is.
  const auto algum_zero = [](std::uint64_t v) { return (v - UNS) & ~v & ALTOS; };
  for (; texto.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t b;
    std::memcpy(&b, texto.data() + i, sizeof b);
    if ((algum_zero(b ^ (UNS * '"')) | algum_zero(b ^ (UNS * '\\')) | ((b - UNS * 0x20) & ~b & ALTOS)) != 0)
      break;
  }
  for (; i < texto.size(); ++i) {
    const char c = texto[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') break;
  }
  return i;
}

}  // namespace

void escrever_texto(std::string& saida, std::string_view texto) {
  static constexpr char HEX[] = "0123456789abcdef";
  saida += '"';
  // Bytes that need no escape are copied in runs: paths and hashes have none to escape.
  std::size_t inicio = 0;
  for (std::size_t i = proximo_escape(texto, 0); i < texto.size(); i = proximo_escape(texto, i + 1)) {
    const char c = texto[i];
    const auto u = static_cast<unsigned char>(c);
    saida.append(texto.substr(inicio, i - inicio));
    inicio = i + 1;
    switch (c) {
      case '"':
        saida += "\\\"";
        break;
      case '\\':
        saida += "\\\\";
        break;
      case '\b':
        saida += "\\b";
        break;
      case '\t':
        saida += "\\t";
        break;
      case '\n':
        saida += "\\n";
        break;
      case '\f':
        saida += "\\f";
        break;
      case '\r':
        saida += "\\r";
        break;
      default:
        saida += "\\u00";
        saida += HEX[u >> 4];
        saida += HEX[u & 0xf];
    }
  }
  saida.append(texto.substr(inicio));
  saida += '"';
}

std::string texto(std::string_view t) {
  std::string saida;
  saida.reserve(t.size() + 2);
  escrever_texto(saida, t);
  return saida;
}

}  // namespace qv::json
