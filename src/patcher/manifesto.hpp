#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// One file of the manifest.
struct Entrada {
  std::string sha256;                // SHA-256 of the final file, 64 lower-case hex digits
  std::uint64_t tamanho = 0;         // size of the final file
  std::optional<std::uint64_t> gz;   // present: served gzip-compressed, size of the object
};

// The patch server's description of one client version.
struct Manifesto {
  std::string versao;
  std::string executavel;
  std::map<std::string, Entrada> arquivos;  // std::string's < is byte order
};

// The one rule for relative paths: "/"-separated, no "\" or ":", no empty, "." or ".." piece.
// Error: "Caminho inválido no manifesto: {}".
std::expected<void, std::string> validar_caminho(std::string_view caminho);

}  // namespace qv
