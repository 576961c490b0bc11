#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "patcher/comandos/chamada.hpp"

namespace qv::teste {

// Records the one answer of a call: what it was, on which thread, and how many times.
class RespostaGravada {
 public:
  using Valor = std::expected<std::string, std::string>;

  RespostaGravada() : dados_(std::make_shared<Dados>()) {}

  Responder responder();
  // Waits up to `limite` for the answer; nullopt when none came.
  std::optional<Valor> esperar(std::chrono::milliseconds limite = std::chrono::seconds(20)) const;
  std::optional<Valor> atual() const;
  std::thread::id thread() const;
  int vezes() const;

 private:
  struct Dados {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::optional<Valor> valor;
    std::thread::id thread;
    int vezes = 0;
  };
  std::shared_ptr<Dados> dados_;
};

// A call of `nome` with `argumentos_json`, answered into `resposta`.
Chamada chamada(std::string nome, std::shared_ptr<Aplicacao> app, RespostaGravada& resposta,
                std::string argumentos_json = "{}");

// The content of `arquivo` once it exists (programs started by the tests write it whole by a
// rename); nullopt when `limite` passed first.
std::optional<std::string> esperar_arquivo(const std::filesystem::path& arquivo,
                                           std::chrono::milliseconds limite = std::chrono::seconds(20));

// An executable shell script at `caminho` with `corpo` after its "#!/bin/sh" line.
void escrever_script(const std::filesystem::path& caminho, const std::string& corpo);

// True when this process has no child at all, not even an unreaped (zombie) one.
bool sem_processos_filhos();

}  // namespace qv::teste
