#include "patcher/atualizacao/manifesto.hpp"

#include <array>
#include <span>

#include "patcher/base/base64.hpp"
#include "patcher/cripto/ed25519.hpp"
#include "patcher/json/leitor.hpp"

namespace qv {

namespace {

// The UTF-8 forms of the Unicode white-space characters.
constexpr std::array<std::string_view, 25> ESPACOS_UNICODE = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Trims Unicode white space at both ends. Bytes that are not valid UTF-8 would read as
// U+FFFD, which is no white space; and since a white-space character starts with a lead
// byte, no invalid sequence can hide one, so matching the bytes is enough.
std::string_view aparar_unicode(std::string_view texto) {
  for (bool mudou = true; mudou;) {
    mudou = false;
    for (std::string_view e : ESPACOS_UNICODE) {
      if (texto.starts_with(e)) texto.remove_prefix(e.size()), mudou = true;
      if (texto.ends_with(e)) texto.remove_suffix(e.size()), mudou = true;
    }
  }
  return texto;
}

constexpr std::array<bool, 256> HEX_MINUSCULO = [] {
  std::array<bool, 256> tabela{};
  for (unsigned char c : std::string_view("0123456789abcdef")) tabela[c] = true;
  return tabela;
}();

bool hash_valido(std::string_view sha256) {
  if (sha256.size() != 64) return false;
  // Without a branch per digit: hex digits are random, so a branch would mostly mispredict.
  bool valido = true;
  for (char c : sha256) valido &= HEX_MINUSCULO[static_cast<unsigned char>(c)];
  return valido;
}

json::Resultado<Entrada> ler_entrada(json::Leitor& leitor) {
  Entrada entrada;
  const json::Campo campos[] = {
      json::campo_texto("sha256", true, entrada.sha256),
      json::campo_u64("tamanho", true, entrada.tamanho),
      json::campo_opcional("gz", entrada.gz, json::ler_u64),
  };
  if (auto r = json::ler_registro(leitor, "struct Entrada", campos); !r) return std::unexpected(r.error());
  return entrada;
}

}  // namespace

std::expected<void, std::string> validar_caminho(std::string_view caminho) {
  // One pass over the bytes: every piece ends at a "/" or at the end.
  bool valido = !caminho.empty();
  for (std::size_t inicio = 0, i = 0; valido && i <= caminho.size(); ++i) {
    const char c = i < caminho.size() ? caminho[i] : '/';
    // A NUL byte ends the name for the system: the path would name another file.
    if (c == '\\' || c == ':' || c == '\0') {
      valido = false;
    } else if (c == '/') {
      // A piece with a temporary's suffix names another entry's temporary, or a folder in the
      // place where that temporary must be written.
      const std::string_view peca = caminho.substr(inicio, i - inicio);
      valido = !peca.empty() && peca != "." && peca != ".." && !peca.ends_with(SUFIXO_DOWNLOAD) &&
               !peca.ends_with(SUFIXO_PARTE);
      inicio = i + 1;
    }
  }
  if (!valido) return std::unexpected("Caminho inválido no manifesto: " + std::string(caminho));
  return {};
}

std::expected<Manifesto, std::string> ler_manifesto(std::string_view bytes) {
  Manifesto manifesto;
  json::Leitor leitor(bytes);
  const json::Campo campos[] = {
      json::campo_texto("versao", true, manifesto.versao),
      json::campo_texto("executavel", true, manifesto.executavel),
      // A repeated path replaces the earlier entry.
      json::campo_mapa("arquivos", true, manifesto.arquivos, ler_entrada),
  };
  if (auto r = json::ler_registro(leitor, "struct Manifesto", campos); !r) return std::unexpected(r.error());
  if (auto r = leitor.fim(); !r) return std::unexpected(r.error());
  return manifesto;
}

std::expected<Manifesto, std::string> conferir_manifesto(std::string_view bytes) {
  auto lido = ler_manifesto(bytes);
  if (!lido) return std::unexpected("Manifesto inválido: " + lido.error());
  if (auto r = validar_caminho(lido->executavel); !r) return std::unexpected(r.error());
  for (const auto& [caminho, entrada] : lido->arquivos) {
    if (auto r = validar_caminho(caminho); !r) return std::unexpected(r.error());
    if (!hash_valido(entrada.sha256)) return std::unexpected("Hash inválido no manifesto: " + caminho);
  }
  return lido;
}

std::expected<Manifesto, std::string> verificar_manifesto(std::string_view manifesto,
                                                          std::string_view assinatura,
                                                          std::string_view chave) {
  // Decoded anew on every run: a broken built-in key shows only after both documents came.
  const auto a = decodificar_base64(aparar_unicode(chave));
  if (!a || a->size() != 32 || !ponto_ed25519_valido(std::span<const std::uint8_t, 32>(a->data(), 32))) {
    return std::unexpected(std::string("A chave do patch deste launcher é inválida."));
  }
  const auto sig = decodificar_base64(aparar_unicode(assinatura));
  if (!sig || sig->size() != 64) {
    return std::unexpected(std::string("A assinatura do patch veio corrompida. Tente de novo."));
  }
  if (!verificar_ed25519(std::span<const std::uint8_t, 32>(a->data(), 32),
                         std::span<const std::uint8_t, 64>(sig->data(), 64), manifesto)) {
    return std::unexpected(
        std::string("A assinatura do patch não confere. Tente de novo em alguns minutos."));
  }

  return conferir_manifesto(manifesto);
}

}  // namespace qv
