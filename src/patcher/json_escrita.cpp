/*
 * Writes text as a JSON string literal: escrever_texto appends a quoted, escaped copy to a
 * caller's buffer, and texto builds a new string through it.
 */
#include "patcher/json_escrita.hpp"

namespace qv::json {

void escrever_texto(std::string& saida, std::string_view texto) {
  static constexpr char HEX[] = "0123456789abcdef";
  saida += '"';
  // Bytes that need no escape are copied in runs: paths and hashes have none to escape.
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && c != '"' && c != '\\') continue;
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
  // The run after the last escaped byte, or the whole text when nothing needed escaping.
  saida.append(texto.substr(inicio));
  saida += '"';
}

std::string texto(std::string_view t) {
  std::string saida;
  // Room for the text and its two quotes; escapes can still grow it.
  saida.reserve(t.size() + 2);
  escrever_texto(saida, t);
  return saida;
}

}  // namespace qv::json
