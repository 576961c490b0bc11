#include "patcher/atualizacao.hpp"

namespace qv {

// Placeholder until the update run lands.
std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao>, bool) {
  return std::unexpected(std::string("A atualização do cliente ainda não está disponível."));
}

}  // namespace qv
