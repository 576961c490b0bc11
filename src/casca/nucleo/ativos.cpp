/*
 * Serves page files embedded at build time. `TabelaAtivos` only views static spans: `procurar`
 * finds a file by exact key through a linear search and decompresses its Brotli stream anew on
 * each call. `descomprimir_brotli` grows its output buffer until the stream ends, within a fixed
 * cap. `hashes` joins the content-security-policy sources shared by all pages with those of one
 * page.
 */
#include "casca/nucleo/ativos.hpp"

#include <algorithm>

#include "casca/nucleo/brotli.hpp"

namespace qv::casca {

namespace {
// The streams are this build's own data, but a damaged one must not grow without end: no page
// file comes near this size.
constexpr std::size_t LIMITE_DESCOMPRIMIDO = std::size_t{256} << 20;
}  // namespace

std::optional<std::vector<std::uint8_t>> descomprimir_brotli(std::span<const std::uint8_t> stream) {
  auto decodificador = brotli::novo_decodificador();
  if (!decodificador) return std::nullopt;
  // The buffer starts at the input size, with at least 64 bytes, and doubles on demand: for a
  // 1000-byte stream it goes 1000, 2000, 4000 and so on.
  std::vector<std::uint8_t> saida(std::max<std::size_t>(stream.size(), 64));
  std::size_t escrito = 0;
  const std::uint8_t* entrada = stream.data();
  std::size_t resta_entrada = stream.size();
  for (;;) {
    std::uint8_t* destino = saida.data() + escrito;
    std::size_t resta_saida = saida.size() - escrito;
    // The decoder advances `entrada` and `destino` and lowers the two counts, so each round
    // resumes where the previous one stopped.
    const auto resultado = BrotliDecoderDecompressStream(decodificador.get(), &resta_entrada, &entrada,
                                                         &resta_saida, &destino, nullptr);
    // `destino` started at `escrito`, so the buffer size minus the space left is the running total
    // written.
    escrito = saida.size() - resta_saida;
    switch (resultado) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (resta_entrada != 0) return std::nullopt;  // bytes after the stream's end
        saida.resize(escrito);
        return saida;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        if (saida.size() >= LIMITE_DESCOMPRIMIDO) return std::nullopt;
        // The cap is hit exactly: a 200 MiB buffer grows to 256 MiB, not 400, and the next request
        // for more output fails at the check above.
        saida.resize(std::min(saida.size() * 2, LIMITE_DESCOMPRIMIDO));
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> TabelaAtivos::procurar(std::string_view chave) const {
  const auto it = std::ranges::find(arquivos_, chave, &ArquivoEmbutido::chave);
  if (it == arquivos_.end()) return std::nullopt;
  return descomprimir_brotli(it->comprimido);
}

std::vector<FonteHash> TabelaAtivos::hashes(std::string_view pagina) const {
  // Shared sources come first; a page with no entry of its own gets only those.
  std::vector<FonteHash> fontes(todas_as_paginas_.begin(), todas_as_paginas_.end());
  const auto it = std::ranges::find(por_pagina_, pagina, &HashesDaPagina::pagina);
  if (it != por_pagina_.end()) fontes.insert(fontes.end(), it->fontes.begin(), it->fontes.end());
  return fontes;
}

}  // namespace qv::casca
