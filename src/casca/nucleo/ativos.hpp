#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv::casca {

enum class TipoHash { script, estilo };

// A content-security-policy hash source: "'sha256-<Base64>'" with its directive kind.
struct FonteHash {
  TipoHash tipo;
  std::string_view texto;
};

// One embedded file: its key ("/" + path below the page folder) and its Brotli stream.
struct ArquivoEmbutido {
  std::string_view chave;
  std::span<const std::uint8_t> comprimido;
};

// The hash sources of one page's own inline scripts and styles.
struct HashesDaPagina {
  std::string_view pagina;
  std::span<const FonteHash> fontes;
};

// The read-only table of embedded page files, generated at build time (tools/embutir). It
// only views static data, so copying or moving it is cheap.
class TabelaAtivos {
 public:
  TabelaAtivos() = default;
  TabelaAtivos(std::span<const ArquivoEmbutido> arquivos, std::span<const FonteHash> todas_as_paginas,
               std::span<const HashesDaPagina> por_pagina)
      : arquivos_(arquivos), todas_as_paginas_(todas_as_paginas), por_pagina_(por_pagina) {}

  // The decompressed content under exactly `chave`; nothing when the key is unknown or its
  // stream does not decompress.
  std::optional<std::vector<std::uint8_t>> procurar(std::string_view chave) const;

  // The sources for every page followed by the page's own.
  std::vector<FonteHash> hashes(std::string_view pagina) const;

  std::span<const ArquivoEmbutido> entradas() const { return arquivos_; }

  // Start-up hook of the asset source; the table needs no preparation.
  void iniciar() const {}

 private:
  std::span<const ArquivoEmbutido> arquivos_;
  std::span<const FonteHash> todas_as_paginas_;
  std::span<const HashesDaPagina> por_pagina_;
};

// Decompresses one whole Brotli stream; nothing when it is not a complete, valid stream.
std::optional<std::vector<std::uint8_t>> descomprimir_brotli(std::span<const std::uint8_t> stream);

}  // namespace qv::casca
