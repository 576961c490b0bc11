#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casca/nucleo/ativos.hpp"

namespace qv::casca {

// One answer of the application origin.
struct RespostaAtivo {
  std::string chave;  // the table key that was served
  std::string mime;
  std::vector<std::uint8_t> corpo;
  std::string politica;  // the Content-Security-Policy header; empty for non-pages
};

// Serves the request path `caminho` (the URI's path, without query or fragment) from the
// table: one leading and one trailing "/" dropped, "" taken as "index.html", then the key
// itself, key + ".html", key + "/index.html" and "/index.html", in that order. Pages (.html)
// carry the configured policy with their hash sources. Nothing when even the start page is
// missing.
std::optional<RespostaAtivo> servir_ativo(const TabelaAtivos& tabela, std::string_view caminho,
                                          std::string_view politica_configurada);

// The policy with script hashes added to "script-src" and style hashes to "style-src"; a
// missing directive that gains a source is first created holding "'self'".
std::string politica_com_hashes(std::string_view politica, std::span<const FonteHash> hashes);

// The MIME type served for a key, by its extension.
std::string_view tipo_mime(std::string_view chave);

}  // namespace qv::casca
