#include "patcher/json_escrita.hpp"

namespace qv::json {

void escrever_texto(std::string& saida, std::string_view texto) {
  static constexpr char HEX[] = "0123456789abcdef";
  saida += '"';
  for (char c : texto) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': saida += "\\\""; break;
      case '\\': saida += "\\\\"; break;
      case '\b': saida += "\\b"; break;
      case '\t': saida += "\\t"; break;
      case '\n': saida += "\\n"; break;
      case '\f': saida += "\\f"; break;
      case '\r': saida += "\\r"; break;
      default:
        if (u < 0x20) {
          saida += "\\u00";
          saida += HEX[u >> 4];
          saida += HEX[u & 0xf];
        } else {
          saida += c;
        }
    }
  }
  saida += '"';
}

std::string texto(std::string_view t) {
  std::string saida;
  saida.reserve(t.size() + 2);
  escrever_texto(saida, t);
  return saida;
}

}  // namespace qv::json
