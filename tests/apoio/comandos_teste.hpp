#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "patcher/aplicacao.hpp"
#include "patcher/comando.hpp"
#include "patcher/estado.hpp"
#include "patcher/runtime.hpp"

namespace qv::teste {

// An application in memory for the commands: its own runtime, "1.0.3", and a registered
// Estado unless asked for none.
class AplicacaoComandos : public Aplicacao {
 public:
  explicit AplicacaoComandos(bool com_estado = true) : com_estado_(com_estado) {}
  bool emitir(std::string_view, std::string_view) override { return true; }
  Runtime& runtime() override { return runtime_; }
  Estado* estado() override { return com_estado_ ? &estado_ : nullptr; }
  std::string versao() const override { return "1.0.3"; }

  Estado estado_;

 private:
  bool com_estado_;
  Runtime runtime_;
};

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

}  // namespace qv::teste
