#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::json {

// Appends `texto` as a JSON string: quotation mark and backslash escaped, \b \t \n \f \r
// short forms, every other character below U+0020 as \u00xx (lower-case hex); "/", U+007F
// and non-ASCII bytes are written as they are.
void escrever_texto(std::string& saida, std::string_view texto);

// `texto` as a JSON string.
std::string texto(std::string_view texto);

inline void escrever_numero(std::string& saida, std::uint64_t numero) {
  char digitos[20];  // 2^64 − 1 has 20 digits
  saida.append(digitos, std::to_chars(digitos, digitos + sizeof digitos, numero).ptr);
}

}  // namespace qv::json
