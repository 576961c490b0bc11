#pragma once

#include <charconv>
#include <concepts>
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

template <std::integral N>
requires(!std::same_as<N, bool>) void escrever_numero(std::string& saida, N numero) {
  char digitos[20];  // 2^64 − 1 has 20 digits, −2^63 a sign and 19
  saida.append(digitos, std::to_chars(digitos, digitos + sizeof digitos, numero).ptr);
}

// A compact JSON object written member by member into `saida`, which gets the braces and the
// commas between members:
//   json::Objeto o(saida);
//   o.texto("versao", versao).numero("bytes", bytes);
//   json::Objeto(o.chave("arquivos")).booleano("a", true).fechar();  // a nested object
//   o.fechar();
class Objeto {
 public:
  explicit Objeto(std::string& saida) : saida_(saida) { saida_ += '{'; }

  // Starts the member `nome`: the value is then written to the text given back.
  std::string& chave(std::string_view nome) {
    if (!primeiro_) saida_ += ',';
    primeiro_ = false;
    escrever_texto(saida_, nome);
    saida_ += ':';
    return saida_;
  }
  Objeto& texto(std::string_view nome, std::string_view valor) {
    escrever_texto(chave(nome), valor);
    return *this;
  }
  template <std::integral N>
  requires(!std::same_as<N, bool>) Objeto& numero(std::string_view nome, N valor) {
    escrever_numero(chave(nome), valor);
    return *this;
  }
  Objeto& booleano(std::string_view nome, bool valor) {
    chave(nome) += valor ? "true" : "false";
    return *this;
  }
  // Writes the closing brace.
  std::string& fechar() { return saida_ += '}'; }

 private:
  std::string& saida_;
  bool primeiro_ = true;
};

}  // namespace qv::json
