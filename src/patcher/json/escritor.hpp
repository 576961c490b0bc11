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

// A member name written in the program: checked when it is built to need no escape, so it is
// written as it is.
class Nome {
 public:
  consteval Nome(const char* texto) : texto_(texto) {
    for (const char c : texto_) {
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
        throw "a member name needs no escape";
    }
  }
  constexpr std::string_view texto() const { return texto_; }

 private:
  std::string_view texto_;
};

// A compact JSON object written member by member into `saida`, which gets the braces and the
// commas between members. `texto`, `numero` and `booleano` take names written in the program;
// `chave` takes any text, e.g. a path, and leaves the value to the caller:
//   json::Objeto o(saida);
//   o.texto("versao", versao).numero("bytes", bytes);
//   json::Objeto(o.chave(caminho)).booleano("a", true).fechar();  // a nested object
//   o.fechar();
class Objeto {
 public:
  explicit Objeto(std::string& saida) : saida_(saida) { saida_ += '{'; }

  // Starts the member `nome` (escaped): the value is then written to the text given back.
  std::string& chave(std::string_view nome) {
    virgula();
    escrever_texto(saida_, nome);
    return saida_ += ':';
  }
  Objeto& texto(Nome nome, std::string_view valor) {
    escrever_texto(membro(nome), valor);
    return *this;
  }
  template <std::integral N>
  requires(!std::same_as<N, bool>) Objeto& numero(Nome nome, N valor) {
    escrever_numero(membro(nome), valor);
    return *this;
  }
  Objeto& booleano(Nome nome, bool valor) {
    membro(nome) += valor ? "true" : "false";
    return *this;
  }
  // Writes the closing brace.
  std::string& fechar() { return saida_ += '}'; }

 private:
  void virgula() {
    if (!primeiro_) saida_ += ',';
    primeiro_ = false;
  }
  std::string& membro(Nome nome) {
    saida_ += primeiro_ ? std::string_view("\"") : std::string_view(",\"");
    primeiro_ = false;
    saida_ += nome.texto();
    return saida_ += "\":";
  }

  std::string& saida_;
  bool primeiro_ = true;
};

}  // namespace qv::json
