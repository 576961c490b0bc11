#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "patcher/aplicacao.hpp"

namespace qv {

// The summary of a successful update run.
struct ResumoAtualizacao {
  std::string versao;
  std::uint64_t baixados = 0;
  std::uint64_t bytes = 0;
};

// The whole client update: fetch and check the manifest, verify, download, remove dropped
// files, save the local state. Returns the summary or the player's error text.
std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao> app,
                                                                   bool verificar_tudo);

}  // namespace qv
