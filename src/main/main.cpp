// The launcher's entry: assembles the application from the shell and runs its window.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "casca/gtk/casca.hpp"
#include "casca/nucleo/ajustes_updater.hpp"
#include "casca/nucleo/contexto.hpp"
#include "casca/nucleo/recursos.hpp"
#include "patcher/aplicacao/estado.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/comandos/despachante.hpp"

namespace {

[[noreturn]] void terminar(const std::string& mensagem) {
  std::fprintf(stderr, "%s\n", mensagem.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// The self-updater component: it reads its settings from the configuration's "updater"
// object and keeps them as the application's updater settings.
qv::casca::Plugin plugin_updater() {
  return {"updater",
          [](qv::casca::Casca& casca, std::string_view ajustes) -> std::expected<void, std::string> {
            auto lidos = qv::casca::ler_ajustes_updater(ajustes);
            if (!lidos) return std::unexpected(lidos.error());
            casca.gerenciar(std::make_shared<qv::ConfiguracaoUpdater>(std::move(*lidos)));
            return {};
          }};
}

struct TrabalhoContexto {
  qv::casca::TabelaAtivos ativos;
  std::optional<qv::casca::ContextoAplicacao> contexto;
};

// build_app_context runs on a thread with an 8 MiB stack, joined at once.
qv::casca::ContextoAplicacao contexto_em_thread_propria(qv::casca::TabelaAtivos ativos) {
  TrabalhoContexto trabalho{std::move(ativos), std::nullopt};
  pthread_attr_t atributos;
  pthread_attr_init(&atributos);
  pthread_attr_setstacksize(&atributos, std::size_t{8} << 20);
  pthread_t thread;
  const int erro = pthread_create(
      &thread, &atributos,
      [](void* dados) -> void* {
        auto* t = static_cast<TrabalhoContexto*>(dados);
        t->contexto.emplace(qv::casca::build_app_context(std::move(t->ativos)));
        return nullptr;
      },
      &trabalho);
  pthread_attr_destroy(&atributos);
  if (erro != 0) terminar("unable to create thread with 8MiB stack: " + qv::erro_sistema(erro));
  pthread_join(thread, nullptr);
  return std::move(*trabalho.contexto);
}

}  // namespace

int main(int argc, char** argv) {
  qv::casca::Construtor construtor;
  construtor.plugin(plugin_updater());
  construtor.gerenciar(std::make_shared<qv::Estado>());
  construtor.tratador([](qv::Chamada chamada) { return qv::tratar_comando(std::move(chamada)); });
  auto contexto = contexto_em_thread_propria(qv::casca::ARQUIVOS_EMBUTIDOS());

  auto casca = construtor.construir(std::move(contexto), argc, argv);
  if (!casca) terminar("falha ao iniciar o launcher: " + casca.error());

  const int codigo = (*casca)->executar([](qv::casca::EventoExecucao) {});
  // Running command tasks are abandoned where they stand: nothing waits for them.
  std::fflush(nullptr);
  std::_Exit(codigo);
}
