/*
 * Reads minisign public keys and signature files, each given as the Base64 of the whole file's
 * text, and verifies downloaded update data against them. Both readers decode the Base64, require
 * UTF-8, split the text into lines, check the fixed comment prefixes and decode a fixed-size
 * record: 42 bytes for a key (2 algorithm, 8 id, 32 key) and 74 for a signature (2, 8, 64).
 * update_signature_verify parses the key first and then the signature, and matches their ids. It
 * then checks two Ed25519 signatures, and finally the trusted comment's "version:" field.
 */
#include "patcher/autoatualizacao/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "patcher/autoatualizacao/versao_semantica.hpp"
#include "patcher/base/base64.hpp"
#include "patcher/base/utf8.hpp"
#include "patcher/cripto/ed25519.hpp"
#include "patcher/cripto/openssl.hpp"

namespace qv {

namespace {

// Shared text for layout failures after Base64 decoding: a key that is not UTF-8, a wrong line
// count or comment prefix, or a record of the wrong size.
const std::string CODIFICACAO_INVALIDA = "Invalid encoding in minisign data";
const std::string ALGORITMO_NAO_SUPORTADO =
    "This signature algorithm is not supported by this implementation";

// Only the length of the rejected text goes into the message, not the text itself.
std::string erro_base64(std::string_view texto) {
  return "Invalid Base64 text of " + std::to_string(texto.size()) +
         " characters: expected standard Base64 with \"=\" padding and no white space";
}

// The file's lines without their line feeds (and a carriage return before one); a final
// line feed does not start another line.
std::vector<std::string_view> linhas(std::string_view texto) {
  std::vector<std::string_view> saida;
  while (!texto.empty()) {
    const auto fim = texto.find('\n');
    std::string_view linha = texto.substr(0, fim);
    // Example: "a\r\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and an empty text gives
    // no lines.
    if (linha.ends_with('\r')) linha.remove_suffix(1);
    saida.push_back(linha);
    if (fim == std::string_view::npos) break;
    texto.remove_prefix(fim + 1);
  }
  return saida;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decodificar_exato(std::string_view linha) {
  // Exactly N bytes are required, so the fixed-offset copy_n calls of the callers never read past
  // a short record.
  const auto bytes = decodificar_base64(linha);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> saida;
  std::copy(bytes->begin(), bytes->end(), saida.begin());
  return saida;
}

// The second byte selects the mode: 'd' signs the data itself, 'D' signs its BLAKE2b-512 digest.
bool algoritmo_ed25519(const std::array<std::uint8_t, 2>& a) {
  return a[0] == 'E' && (a[1] == 'd' || a[1] == 'D');
}

std::string_view como_texto(std::span<const std::uint8_t> bytes) {
  // A view over the bytes without copying; it stays valid only while the caller's decoded buffer
  // or digest array lives.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The signed-version rule: the same semantic version, or the same text when either side is
// not one.
bool mesma_versao(std::string_view assinada, std::string_view anunciada) {
  // Example: "v1.2.0" and "1.2.0" both parse and are compared as versions, while "nightly" and
  // "1.2.0" fall back to text comparison and differ.
  const auto a = analisar_versao(sem_prefixo_v(assinada));
  const auto b = analisar_versao(sem_prefixo_v(anunciada));
  if (a && b) return *a == *b;
  return assinada == anunciada;
}

}  // namespace

std::expected<ChaveMinisign, std::string> ler_chave_minisign(std::string_view base64) {
  const auto decodificado = decodificar_base64(base64);
  if (!decodificado) return std::unexpected(erro_base64(base64));
  const std::string_view texto = como_texto(*decodificado);
  if (!utf8_valido(texto)) return std::unexpected(CODIFICACAO_INVALIDA);
  const auto l = linhas(texto);
  // Exactly two lines; a trailing line feed is allowed because linhas starts no line after it.
  if (l.size() != 2 || !l[0].starts_with("untrusted comment: ")) return std::unexpected(CODIFICACAO_INVALIDA);
  const auto registro = decodificar_exato<42>(l[1]);
  if (!registro) return std::unexpected(CODIFICACAO_INVALIDA);
  ChaveMinisign chave;
  // Record layout: algorithm at offset 0, id at 2, key at 10, which is 2 + 8 + 32 = 42 bytes.
  std::copy_n(registro->begin(), 2, chave.algoritmo.begin());
  std::copy_n(registro->begin() + 2, 8, chave.id.begin());
  std::copy_n(registro->begin() + 10, 32, chave.chave.begin());
  // The algorithm is checked after the layout, so a well-formed key with another algorithm gets
  // its own message.
  if (!algoritmo_ed25519(chave.algoritmo)) return std::unexpected(ALGORITMO_NAO_SUPORTADO);
  return chave;
}

std::expected<AssinaturaMinisign, std::string> ler_assinatura_minisign(std::string_view base64) {
  const auto decodificado = decodificar_base64(base64);
  if (!decodificado) return std::unexpected(erro_base64(base64));
  const std::string_view texto = como_texto(*decodificado);
  if (!utf8_valido(texto)) {
    return std::unexpected("The signature `" + std::string(base64) +
                           "` does not decode to UTF-8 text: it must be the Base64 of the whole text of the "
                           "minisign signature file");
  }
  const auto l = linhas(texto);
  constexpr std::string_view CONFIAVEL = "trusted comment: ";
  // Exactly four lines: untrusted comment, record, trusted comment, global signature.
  if (l.size() != 4 || !l[0].starts_with("untrusted comment: ") || !l[2].starts_with(CONFIAVEL)) {
    return std::unexpected(CODIFICACAO_INVALIDA);
  }
  // The signature's algorithm is not checked here; update_signature_verify checks it after
  // matching key ids.
  const auto registro = decodificar_exato<74>(l[1]);
  const auto global = decodificar_exato<64>(l[3]);
  if (!registro || !global) return std::unexpected(CODIFICACAO_INVALIDA);
  AssinaturaMinisign a;
  std::copy_n(registro->begin(), 2, a.algoritmo.begin());
  std::copy_n(registro->begin() + 2, 8, a.id.begin());
  std::copy_n(registro->begin() + 10, 64, a.assinatura.begin());
  // Kept without its prefix, because the global signature covers only the comment's text.
  a.comentario_confiavel = std::string(l[2].substr(CONFIAVEL.size()));
  a.assinatura_global = *global;
  return a;
}

std::expected<void, std::string> update_signature_verify(std::string_view dados,
                                                         std::string_view assinatura_base64,
                                                         std::string_view chave_base64,
                                                         std::string_view versao,
                                                         bool exigir_versao_assinada) {
  const auto chave = ler_chave_minisign(chave_base64);
  if (!chave) return std::unexpected(chave.error());
  const auto assinatura = ler_assinatura_minisign(assinatura_base64);
  if (!assinatura) return std::unexpected(assinatura.error());
  // The key ids are compared before any cryptographic work, so a signature made with another key
  // gets a distinct message.
  if (assinatura->id != chave->id) {
    return std::unexpected(
        std::string("The signature was created with a different key than the one provided"));
  }
  if (!algoritmo_ed25519(assinatura->algoritmo)) return std::unexpected(ALGORITMO_NAO_SUPORTADO);

  std::string_view assinado = dados;
  std::array<unsigned char, 64> resumo{};
  if (assinatura->algoritmo[1] == 'D') {
    unsigned int tamanho = 0;
    if (EVP_Digest(dados.data(), dados.size(), resumo.data(), &tamanho, EVP_blake2b512(), nullptr) != 1 ||
        tamanho != resumo.size()) {
      return std::unexpected(std::string("The signature verification failed"));
    }
    assinado = como_texto(resumo);
  }
  // The global message is the 64 raw signature bytes followed by the trusted comment. Both checks
  // must pass, so editing the comment breaks the second one.
  std::string global = std::string(como_texto(assinatura->assinatura)) + assinatura->comentario_confiavel;
  if (!verificar_ed25519(chave->chave, assinatura->assinatura, assinado) ||
      !verificar_ed25519(chave->chave, assinatura->assinatura_global, global)) {
    return std::unexpected(std::string("The signature verification failed"));
  }

  // Fields are tab-separated, and the first one starting with "version:" decides. Example:
  // "timestamp:1\tversion:v1.2.0" yields "v1.2.0" (substr(8) skips the 8-character prefix).
  std::string_view campos = assinatura->comentario_confiavel;
  for (;;) {
    const auto tab = campos.find('\t');
    const std::string_view campo = campos.substr(0, tab);
    if (campo.starts_with("version:")) {
      const std::string_view assinada = campo.substr(8);
      if (!mesma_versao(assinada, versao)) {
        return std::unexpected("The update was signed for version " + std::string(assinada) +
                               " but the update endpoint announced version " + std::string(versao) +
                               ". The endpoint response may have been tampered with to force installing a "
                               "different release.");
      }
      return {};
    }
    if (tab == std::string_view::npos) break;
    campos.remove_prefix(tab + 1);
  }
  // Reached only when no field names a version; the signature itself has already been verified.
  if (exigir_versao_assinada) {
    return std::unexpected(
        std::string("The signature's trusted comment does not name the version it was signed for"));
  }
  return {};
}

}  // namespace qv
