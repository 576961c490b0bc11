#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "patcher/comandos/chamada.hpp"

namespace qv {

// The bodies of the four commands that run as tasks. tratar_comando(Chamada) uses the real
// ones; tests hand in their own to watch the dispatch without a game server or update feed.
struct CorposTarefas {
  std::function<ResultadoComando(Chamada&)> noticias;
  std::function<ResultadoComando(Chamada&)> status_servidor;
  std::function<ResultadoComando(Chamada&)> atualizar;
  std::function<ResultadoComando(Chamada&)> atualizar_launcher;
};
const CorposTarefas& corpos_tarefas_padrao();

// Hands one page call to its command. `info`, `jogar` and `abrir_pasta` run on the calling
// thread and answer before this returns; `noticias`, `status_servidor`, `atualizar` and
// `atualizar_launcher` start as detached tasks on the app's runtime and answer from there.
// True for those seven names, whatever the command's outcome. False for any other name: the
// call is then dropped unanswered and the shell rejects it with texto_comando_desconhecido.
bool tratar_comando(Chamada chamada);
bool tratar_comando(Chamada chamada, const CorposTarefas& corpos);

// The answer of a command whose memory ran out: an allocation that fails anywhere in a
// command, the update run included, ends that command with this text instead of the process.
inline constexpr const char* TEXTO_SEM_MEMORIA = "Memória insuficiente.";

// The shell's refusal of a name the dispatcher does not know: "Command <name> not found".
std::string texto_comando_desconhecido(std::string_view nome);

}  // namespace qv
