#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

#include "patcher/plataforma/arquivo.hpp"

namespace qv {

// What a compressed download unpacked to.
struct ConteudoDescompactado {
  std::string sha256;         // 64 lower-case hexadecimal characters
  std::uint64_t tamanho = 0;  // decoded bytes
  Metadados gravado;          // of the target, as the descriptor that wrote it gave them
};

// Unpacks the first gzip member of `origem` into `destino` (created anew), hashing and
// counting the decoded bytes in the same pass. Blocking. Errors: the system's text, or the
// decoder's ("unexpected end of file", "invalid gzip header", "corrupt deflate stream",
// "incomplete deflate stream", "corrupt gzip stream does not have a matching checksum").
//
// Decoding stops as soon as the count exceeds `limite`: the result then has a count above
// `limite` (so it cannot match the manifest) and the disk is spared the rest of the content.
std::expected<ConteudoDescompactado, std::string> descompactar_e_conferir(
    std::filesystem::path origem, std::filesystem::path destino,
    std::uint64_t limite = std::numeric_limits<std::uint64_t>::max());

}  // namespace qv
