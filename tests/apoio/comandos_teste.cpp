/*
 * Test helpers for commands. RespostaGravada shares its record through a shared_ptr with each
 * responder it hands out, so either may outlive the other. The free functions wait for files,
 * write scripts and check for child processes.
 */
#include "apoio/comandos_teste.hpp"

#include <sys/wait.h>

#include <cerrno>

#include "apoio/pasta_temporaria.hpp"

namespace qv::teste {

Responder RespostaGravada::responder() {
  return [dados = dados_](Valor valor) {
    std::lock_guard trava(dados->mutex);
    // Only the first answer and its thread are kept; later answers only raise the count.
    if (dados->vezes++ == 0) {
      dados->valor = std::move(valor);
      dados->thread = std::this_thread::get_id();
    }
    dados->cv.notify_all();
  };
}

std::optional<RespostaGravada::Valor> RespostaGravada::esperar(std::chrono::milliseconds limite) const {
  std::unique_lock trava(dados_->mutex);
  dados_->cv.wait_for(trava, limite, [&] { return dados_->valor.has_value(); });
  return dados_->valor;
}

std::optional<RespostaGravada::Valor> RespostaGravada::atual() const {
  std::lock_guard trava(dados_->mutex);
  return dados_->valor;
}

std::thread::id RespostaGravada::thread() const {
  std::lock_guard trava(dados_->mutex);
  return dados_->thread;
}

int RespostaGravada::vezes() const {
  std::lock_guard trava(dados_->mutex);
  return dados_->vezes;
}

Chamada chamada(std::string nome, std::shared_ptr<Aplicacao> app, RespostaGravada& resposta,
                std::string argumentos_json) {
  return Chamada{.nome = std::move(nome),
                 .argumentos_json = std::move(argumentos_json),
                 .app = std::move(app),
                 .responder = resposta.responder()};
}

std::optional<std::string> esperar_arquivo(const std::filesystem::path& arquivo,
                                           std::chrono::milliseconds limite) {
  const auto prazo = std::chrono::steady_clock::now() + limite;
  // Polls every 10 ms; the deadline is checked only while the file is still missing.
  while (!std::filesystem::exists(arquivo)) {
    if (std::chrono::steady_clock::now() > prazo) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ler_arquivo(arquivo);
}

void escrever_script(const std::filesystem::path& caminho, const std::string& corpo) {
  escrever_arquivo(caminho, "#!/bin/sh\n" + corpo);
  // Replaces all permissions with read, write and execute for the owner alone.
  std::filesystem::permissions(caminho, std::filesystem::perms::owner_all);
}

bool sem_processos_filhos() {
  int estado = 0;
  // A zombie child would be reaped here and its pid returned, so the answer is false and that
  // child is gone afterwards.
  return waitpid(-1, &estado, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace qv::teste
