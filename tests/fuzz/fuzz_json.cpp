// The JSON reader, through the manifest and state readers and on its own:
// - no input crashes it, and every error carries a position inside the input;
// - a state that reads back is written and read again to the same text;
// - skipping a value accepts exactly the JSON texts that an independent reader accepts
//   (where both check the same things).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/atualizacao/manifesto.hpp"
#include "patcher/base/utf8.hpp"
#include "patcher/json/leitor.hpp"

namespace {

void conferir_posicao(const std::string& erro, std::string_view entrada) {
  const std::size_t linha = erro.rfind(" at line ");
  const std::size_t coluna = erro.rfind(" column ");
  if (linha == std::string::npos || coluna == std::string::npos || coluna < linha) std::abort();
  const unsigned long l = std::stoul(erro.substr(linha + 9, coluna - linha - 9));
  const unsigned long c = std::stoul(erro.substr(coluna + 8));
  if (l < 1 || c > entrada.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);

  if (auto m = qv::ler_manifesto(entrada); !m) {
    conferir_posicao(m.error(), entrada);
  } else {
    for (const auto& [caminho, e] : m->arquivos) (void)qv::validar_caminho(caminho);
  }

  if (auto e = qv::ler_estado(entrada); !e) {
    conferir_posicao(e.error(), entrada);
  } else {
    const std::string texto = qv::escrever_estado(*e);
    const auto de_novo = qv::ler_estado(texto);
    if (!de_novo || qv::escrever_estado(*de_novo) != texto) std::abort();
  }

  qv::json::Leitor leitor(entrada);
  auto pulado = leitor.pular();
  bool aceito = pulado.has_value();
  if (aceito) {
    auto fim = leitor.fim();
    aceito = fim.has_value();
    if (!aceito) conferir_posicao(fim.error(), entrada);
  } else {
    conferir_posicao(pulado.error(), entrada);
  }

  // The other reader skips a byte-order mark, ends the input at a NUL byte, validates UTF-8
  // and \u surrogates in every string and refuses numbers too large for a double; a skipped
  // value checks none of that.
  if (entrada.starts_with("\xEF\xBB\xBF") || entrada.find('\0') != std::string_view::npos ||
      !qv::utf8_valido(entrada) || entrada.find("\\u") != std::string_view::npos) {
    return 0;
  }
  bool referencia;
  try {
    (void)nlohmann::json::parse(entrada.begin(), entrada.end());
    referencia = true;
  } catch (const nlohmann::json::out_of_range&) {
    return 0;
  } catch (const nlohmann::json::exception&) {
    referencia = false;
  }
  if (aceito != referencia) std::abort();
  return 0;
}
