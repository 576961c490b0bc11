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

#include "patcher/estado_local.hpp"
#include "patcher/json_leitura.hpp"
#include "patcher/manifesto.hpp"

namespace {

void conferir_posicao(const std::string& erro, std::string_view entrada) {
  const std::size_t linha = erro.rfind(" at line ");
  const std::size_t coluna = erro.rfind(" column ");
  if (linha == std::string::npos || coluna == std::string::npos || coluna < linha) std::abort();
  const unsigned long l = std::stoul(erro.substr(linha + 9, coluna - linha - 9));
  const unsigned long c = std::stoul(erro.substr(coluna + 8));
  if (l < 1 || c > entrada.size()) std::abort();
}

bool utf8_valido(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    std::size_t n = b < 0x80                 ? 0
                    : b >= 0xC2 && b <= 0xDF ? 1
                    : b >= 0xE0 && b <= 0xEF ? 2
                    : b >= 0xF0 && b <= 0xF4 ? 3
                                             : 9;
    if (n == 9 || t.size() - i <= n) return false;
    std::uint32_t cp = n == 0 ? b : b & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(t[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t MINIMO[] = {0, 0x80, 0x800, 0x10000};
    if (cp < MINIMO[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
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
      !utf8_valido(entrada) || entrada.find("\\u") != std::string_view::npos) {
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
