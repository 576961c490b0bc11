// The self-update's readers on untrusted bytes: the feed document, the semantic-version and
// date parsers, and the minisign key and signature readers with the whole signature check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/autoatualizacao/feed.hpp"
#include "patcher/autoatualizacao/minisign.hpp"
#include "patcher/autoatualizacao/versao_semantica.hpp"

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string saida;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t b =
        (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) saida += ALFABETO[(b >> k) & 63];
  }
  if (const std::size_t resto = bytes.size() - i; resto > 0) {
    std::uint32_t b = std::uint8_t(bytes[i]) << 16;
    if (resto == 2) b |= std::uint8_t(bytes[i + 1]) << 8;
    saida += ALFABETO[(b >> 18) & 63];
    saida += ALFABETO[(b >> 12) & 63];
    saida += resto == 2 ? ALFABETO[(b >> 6) & 63] : '=';
    saida += '=';
  }
  return saida;
}

// A well-formed key (all-zero identifier), so signatures read from the input reach the
// identifier check, the digest and the Ed25519 checks.
const std::string CHAVE =
    base64("untrusted comment: minisign public key: 0000000000000000\n" +
           base64(std::string("Ed") + std::string(8, '\0') + std::string(32, '\x11')) + "\n");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  (void)qv::ler_feed_updater(entrada);
  (void)qv::analisar_versao(entrada);
  (void)qv::validar_rfc3339(entrada);
  (void)qv::ler_chave_minisign(entrada);
  // The input as the decoded text of a key or signature file.
  const std::string codificada = base64(entrada);
  (void)qv::ler_chave_minisign(codificada);
  (void)qv::update_signature_verify("MZ", codificada, CHAVE, "1.1.0", tamanho % 2 == 0);
  return 0;
}
