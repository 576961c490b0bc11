#include "patcher/autoatualizacao/atualizar_launcher.hpp"

#include "patcher/atualizacao/progresso.hpp"
#include "patcher/autoatualizacao/instalador.hpp"

namespace qv {

std::expected<bool, std::string> atualizar_launcher(std::shared_ptr<Aplicacao> app) {
  const ConfiguracaoUpdater* configuracao = app->configuracao_updater();
  if (configuracao == nullptr) {
    return std::unexpected(
        std::string("state not managed for field `updater` on command `atualizar_launcher`"));
  }
  auto updater = updater_build(*configuracao, *app, [app] { app->limpeza_saida(); });
  if (!updater) return std::unexpected(format_updater_error(updater.error()));
  return atualizar_launcher(*app, *updater);
}

std::expected<bool, std::string> atualizar_launcher(Aplicacao& app, const Updater& updater) {
  auto oferecida = updater_check(updater);
  if (!oferecida) return std::unexpected(format_updater_error(oferecida.error()));
  if (!*oferecida) return false;
  const Atualizacao& atualizacao = **oferecida;

  // Announced before any byte of the installer is asked for.
  emitir_progresso(app, "launcher", 0, 0, atualizacao.versao.texto(), 0);
  std::uint64_t recebidos = 0;
  auto bytes = baixar_instalador(atualizacao, [&](std::size_t tamanho, std::optional<std::uint64_t> total) {
    recebidos += tamanho;
    emitir_progresso(app, "launcher", recebidos, total.value_or(0), "", 0);
  });
  if (!bytes) return std::unexpected(format_updater_error(bytes.error()));

  if (auto instalado = updater_install(atualizacao, *bytes); !instalado) {
    return std::unexpected(format_updater_error(instalado.error()));
  }
  app_restart(app);
}

}  // namespace qv
