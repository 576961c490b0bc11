#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/aplicacao/estado.hpp"
#include "patcher/aplicacao/runtime.hpp"

namespace qv::teste {

// An application in memory that records every event emitted through it, from any thread.
//
//   auto app = std::make_shared<qv::teste::AplicacaoGravadora>();
//   qv::emitir_progresso(*app, "conectando", 0, 0, "", 0);
//   EXPECT_EQ(app->payloads("progresso")[0], R"({"fase":"conectando",...})");
class AplicacaoGravadora : public Aplicacao {
 public:
  struct Evento {
    std::string nome;
    std::string payload;
    std::chrono::steady_clock::time_point quando;
  };

  // false: estado() gives nullptr, as when no Estado was registered.
  explicit AplicacaoGravadora(bool com_estado = true) : com_estado_(com_estado) {}

  bool emitir(std::string_view evento, std::string_view payload_json) override;
  Runtime& runtime() override { return runtime_; }
  Estado* estado() override { return com_estado_ ? &estado_ : nullptr; }
  std::string versao() const override;

  // Events are still recorded, but emitir() reports them as not delivered.
  void recusar_emissoes(bool recusar);

  std::vector<Evento> eventos() const;
  // The payloads of the events named `nome`, in emission order.
  std::vector<std::string> payloads(std::string_view nome) const;
  // Waits until at least `n` events were recorded; false when `limite` passed first.
  bool esperar_eventos(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20)) const;
  void limpar();

  Estado estado_;

 private:
  bool com_estado_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Evento> eventos_;
  bool recusar_ = false;
  // Last member: its threads are joined first, while the rest still exists.
  Runtime runtime_;
};

}  // namespace qv::teste
