#include "patcher/comandos/despachante.hpp"

#include <memory>
#include <optional>

#include "configuracao_build.hpp"
#include "patcher/autoatualizacao/atualizar_launcher.hpp"
#include "patcher/comandos/fundo.hpp"
#include "patcher/comandos/imediatos.hpp"

namespace qv {

namespace {

enum class Comando { info, jogar, noticias, atualizar, abrir_pasta, status_servidor, atualizar_launcher };

// One switch on the length, then one exact comparison: case matters, nothing is trimmed.
std::optional<Comando> identificar(std::string_view nome) {
  auto se_igual = [&](std::string_view esperado, Comando comando) -> std::optional<Comando> {
    if (nome == esperado) return comando;
    return std::nullopt;
  };
  switch (nome.size()) {
    case 4:
      return se_igual("info", Comando::info);
    case 5:
      return se_igual("jogar", Comando::jogar);
    case 8:
      return se_igual("noticias", Comando::noticias);
    case 9:
      return se_igual("atualizar", Comando::atualizar);
    case 11:
      return se_igual("abrir_pasta", Comando::abrir_pasta);
    case 15:
      return se_igual("status_servidor", Comando::status_servidor);
    case 18:
      return se_igual("atualizar_launcher", Comando::atualizar_launcher);
    default:
      return std::nullopt;
  }
}

ResultadoComando nulo_ou_erro(std::expected<void, std::string> resultado) {
  if (!resultado) return std::unexpected(std::move(resultado.error()));
  return "null";
}

// Starts `corpo` detached; the task owns the call until it has answered.
void iniciar_tarefa(Chamada chamada, const std::function<ResultadoComando(Chamada&)>& corpo) {
  Runtime& runtime = chamada.app->runtime();
  auto dona = std::make_shared<Chamada>(std::move(chamada));
  runtime.tarefa([dona, corpo]() mutable {
    ResultadoComando resultado = corpo(*dona);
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
  auto comando = identificar(chamada.nome);
  if (!comando) return false;
  switch (*comando) {
    case Comando::info:
      chamada.responder(escrever_info(obter_info(*chamada.app)));
      break;
    case Comando::jogar:
      chamada.responder(nulo_ou_erro(jogar()));
      break;
    case Comando::abrir_pasta:
      chamada.responder(nulo_ou_erro(abrir_pasta()));
      break;
    case Comando::noticias:
      iniciar_tarefa(std::move(chamada), corpos.noticias);
      break;
    case Comando::status_servidor:
      iniciar_tarefa(std::move(chamada), corpos.status_servidor);
      break;
    case Comando::atualizar:
      iniciar_tarefa(std::move(chamada), corpos.atualizar);
      break;
    case Comando::atualizar_launcher:
      iniciar_tarefa(std::move(chamada), corpos.atualizar_launcher);
      break;
  }
  return true;
}

std::string texto_comando_desconhecido(std::string_view nome) {
  std::string texto = "Command ";
  texto += nome;
  texto += " not found";
  return texto;
}

}  // namespace qv
