#include "patcher/autoatualizacao/atualizar_launcher.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

#include "patcher/atualizacao/progresso.hpp"
#include "patcher/autoatualizacao/instalador.hpp"

namespace qv {
namespace {

// The "launcher" events of the installer's download. A server may send it a few bytes at a
// time, and one event per piece would queue millions on the page and in the shell; so after
// the first piece at most one goes per interval, and the final count always goes.
class EventosDoInstalador {
 public:
  explicit EventosDoInstalador(Aplicacao& app) : app_(app) {}

  void pedaco(std::size_t tamanho, std::optional<std::uint64_t> total) {
    recebidos_ += tamanho;
    total_ = total.value_or(0);
    const auto agora = std::chrono::steady_clock::now();
    // The piece that completes the announced length goes at once, before the installer is
    // verified.
    if (!ultimo_ || agora - *ultimo_ >= INTERVALO || (total && recebidos_ == *total)) {
      emitir();
      ultimo_ = agora;
    }
  }

  // The count of a body without its announced length (none announced, or cut short).
  void fim() {
    if (recebidos_ != emitidos_) emitir();
  }

 private:
  static constexpr std::chrono::milliseconds INTERVALO{100};

  void emitir() {
    emitir_progresso(app_, "launcher", recebidos_, total_, "", 0);
    emitidos_ = recebidos_;
  }

  Aplicacao& app_;
  std::uint64_t recebidos_ = 0;
  std::uint64_t emitidos_ = 0;  // feito of the last event; the version's event carries 0
  std::uint64_t total_ = 0;
  std::optional<std::chrono::steady_clock::time_point> ultimo_{};  // unset until the first piece
};

}  // namespace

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
  EventosDoInstalador eventos(app);
  auto bytes = baixar_instalador(atualizacao, [&](std::size_t tamanho, std::optional<std::uint64_t> total) {
    eventos.pedaco(tamanho, total);
  });
  eventos.fim();
  if (!bytes) return std::unexpected(format_updater_error(bytes.error()));

  if (auto instalado = updater_install(atualizacao, *bytes); !instalado) {
    return std::unexpected(format_updater_error(instalado.error()));
  }
  app_restart(app);
}

}  // namespace qv
