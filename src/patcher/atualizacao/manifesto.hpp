#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// One file of the manifest.
struct Entrada {
  std::string sha256;               // SHA-256 of the final file, 64 lower-case hex digits
  std::uint64_t tamanho = 0;        // size of the final file
  std::optional<std::uint64_t> gz;  // present: served gzip-compressed, size of the object
};

// The patch server's description of one client version.
struct Manifesto {
  std::string versao;
  std::string executavel;
  std::map<std::string, Entrada> arquivos;  // std::string's < is byte order
};

// The suffixes of the temporary files that a download keeps beside its destination
// ("a/mapa.bin" → "a/mapa.bin.qv-download", "a/mapa.bin.qv-part").
inline constexpr std::string_view SUFIXO_DOWNLOAD = ".qv-download";
inline constexpr std::string_view SUFIXO_PARTE = ".qv-part";

// The one rule for relative paths: "/"-separated, no "\", ":" or NUL byte, and no piece that is
// empty, "." or "..", or that ends in a temporary suffix (the file, or a folder on its way,
// would stand where another entry's temporary goes).
// Error: "Caminho inválido no manifesto: {}".
std::expected<void, std::string> validar_caminho(std::string_view caminho);

// The check of a fetched manifest, in this order, the first failure giving the text: the
// built-in key `chave` (Base64 text, trimmed), the signature file, the Ed25519 verification
// over the manifest bytes exactly as received, the reading ("Manifesto inválido: {}"), then
// `executavel` and each entry's path and hash in key order. The update run passes
// `qv::config::CHAVE_PUBLICA_MANIFESTO`.
std::expected<Manifesto, std::string> verificar_manifesto(std::string_view manifesto,
                                                          std::string_view assinatura,
                                                          std::string_view chave);

// What the launcher does with the manifest once its signature has passed: the reading
// ("Manifesto inválido: {}"), then `executavel` and each entry's path and hash in key order, the
// first failure giving the text. The publisher runs it on what it is about to sign.
std::expected<Manifesto, std::string> conferir_manifesto(std::string_view bytes);

// Reads the manifest JSON only (no signature, paths or hashes): the error is the reader's
// message with its position, without the "Manifesto inválido: " prefix.
std::expected<Manifesto, std::string> ler_manifesto(std::string_view bytes);

}  // namespace qv
