#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv {

// A minisign public key: the second line of the key file, decoded.
struct ChaveMinisign {
  std::array<std::uint8_t, 2> algoritmo{};  // "Ed" ("ED" is accepted too)
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> chave{};  // Ed25519 public key
};

// A minisign signature file: its second to fourth lines, decoded.
struct AssinaturaMinisign {
  std::array<std::uint8_t, 2> algoritmo{};  // "Ed": over the data; "ED": over its BLAKE2b-512
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 64> assinatura{};
  std::string comentario_confiavel;                  // after "trusted comment: "
  std::array<std::uint8_t, 64> assinatura_global{};  // over `assinatura` + the trusted comment
};

// Both take the configuration's form: the standard Base64 of the whole file's text.
std::expected<ChaveMinisign, std::string> ler_chave_minisign(std::string_view base64);
std::expected<AssinaturaMinisign, std::string> ler_assinatura_minisign(std::string_view base64);

// Checks that `dados` were signed with `chave_base64`'s key pair, then that the trusted
// comment's "version:" field, if any, names `versao` (a missing field fails only when
// `exigir_versao_assinada`). The error is the self-updater's English text.
std::expected<void, std::string> update_signature_verify(std::string_view dados,
                                                         std::string_view assinatura_base64,
                                                         std::string_view chave_base64,
                                                         std::string_view versao,
                                                         bool exigir_versao_assinada);

}  // namespace qv
