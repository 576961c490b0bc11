/*
 * Runs the client update through two overloads. The two-argument call forwards to the one taking
 * OpcoesAtualizacao, with default-constructed options. That overload ignores its arguments and
 * returns a fixed player-facing error text, never a summary.
 */
#include "patcher/atualizacao.hpp"

namespace qv {

std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao> app,
                                                                   bool verificar_tudo) {
  // The shared_ptr is moved on, since the overload takes its own copy by value.
  return executar_atualizacao(std::move(app), verificar_tudo, OpcoesAtualizacao{});
}

// Placeholder until the update run lands.
std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao>, bool,
                                                                   const OpcoesAtualizacao&) {
  return std::unexpected(std::string("A atualização do cliente ainda não está disponível."));
}

}  // namespace qv
