#include "patcher/comandos/despachante.hpp"

#include <memory>
#include <new>
#include <variant>

#include "configuracao_build.hpp"
#include "patcher/autoatualizacao/atualizar_launcher.hpp"
#include "patcher/comandos/fundo.hpp"
#include "patcher/comandos/imediatos.hpp"

namespace qv {

namespace {

ResultadoComando nulo_ou_erro(std::expected<void, std::string> resultado) {
  if (!resultado) return std::unexpected(std::move(resultado.error()));
  return "null";
}

// A command runs in place and answers before the dispatcher returns, or is one of the task
// bodies, which tests may replace.
using CorpoImediato = ResultadoComando (*)(Chamada&);
using CorpoTarefa = std::function<ResultadoComando(Chamada&)> CorposTarefas::*;

struct Comando {
  std::string_view nome;
  std::variant<CorpoImediato, CorpoTarefa> corpo;
};

constexpr Comando COMANDOS[] = {
    {"info", [](Chamada& c) -> ResultadoComando { return escrever_info(obter_info(*c.app)); }},
    {"jogar", [](Chamada&) { return nulo_ou_erro(jogar()); }},
    {"abrir_pasta", [](Chamada&) { return nulo_ou_erro(abrir_pasta()); }},
    {"noticias", &CorposTarefas::noticias},
    {"status_servidor", &CorposTarefas::status_servidor},
    {"atualizar", &CorposTarefas::atualizar},
    {"atualizar_launcher", &CorposTarefas::atualizar_launcher},
};

// An exact match: case matters, nothing is trimmed, and a name carrying a NUL byte is longer
// than the one it starts with.
const Comando* identificar(std::string_view nome) {
  for (const auto& comando : COMANDOS)
    if (comando.nome == nome) return &comando;
  return nullptr;
}

// Runs a command's body; a failed allocation becomes its error text. On a task it would
// otherwise leave the page without an answer, on the window's thread end the process.
template <class F>
ResultadoComando sem_abortar(F&& corpo) {
  try {
    return std::forward<F>(corpo)();
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(TEXTO_SEM_MEMORIA));
  }
}

// Starts `corpo` detached; the task owns the call until it has answered.
void iniciar_tarefa(Chamada chamada, const std::function<ResultadoComando(Chamada&)>& corpo) {
  Runtime& runtime = chamada.app->runtime();
  auto dona = std::make_shared<Chamada>(std::move(chamada));
  runtime.tarefa([dona, corpo]() mutable {
    ResultadoComando resultado = sem_abortar([&] { return corpo(*dona); });
    Responder responder = std::move(dona->responder);
    // The call and its app handle go before the answer: whoever waits for the answer may
    // then drop the last handle itself, off this worker thread.
    dona.reset();
    responder(std::move(resultado));
  });
}

}  // namespace

const CorposTarefas& corpos_tarefas_padrao() {
  static const CorposTarefas corpos{
      .noticias = [](Chamada&) -> ResultadoComando { return noticias(); },
      .status_servidor = [](Chamada& chamada) -> ResultadoComando {
        return status_servidor(chamada.app->runtime(), config::ENDERECO_SERVIDOR) ? "true" : "false";
      },
      .atualizar = [](Chamada& chamada) { return atualizar(chamada); },
      .atualizar_launcher = [](Chamada& chamada) -> ResultadoComando {
        auto instalado = atualizar_launcher(chamada.app);
        if (!instalado) return std::unexpected(std::move(instalado.error()));
        return *instalado ? "true" : "false";
      },
  };
  return corpos;
}

bool tratar_comando(Chamada chamada) { return tratar_comando(std::move(chamada), corpos_tarefas_padrao()); }

bool tratar_comando(Chamada chamada, const CorposTarefas& corpos) {
  const Comando* comando = identificar(chamada.nome);
  if (!comando) return false;
  if (const auto* imediato = std::get_if<CorpoImediato>(&comando->corpo))
    chamada.responder(sem_abortar([&] { return (*imediato)(chamada); }));
  else
    iniciar_tarefa(std::move(chamada), corpos.*std::get<CorpoTarefa>(comando->corpo));
  return true;
}

std::string texto_comando_desconhecido(std::string_view nome) {
  std::string texto = "Command ";
  texto += nome;
  texto += " not found";
  return texto;
}

}  // namespace qv
