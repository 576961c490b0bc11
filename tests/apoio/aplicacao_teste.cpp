/*
 * Records events under one mutex, so tests can emit from any thread and then read or wait on them.
 * Each emitir wakes every esperar_eventos caller.
 */
#include "apoio/aplicacao_teste.hpp"

#include "configuracao_build.hpp"

namespace qv::teste {

bool AplicacaoGravadora::emitir(std::string_view evento, std::string_view payload_json) {
  std::lock_guard trava(mutex_);
  eventos_.push_back({std::string(evento), std::string(payload_json), std::chrono::steady_clock::now()});
  cv_.notify_all();
  // The event is kept even while refusing; only the reported delivery changes.
  return !recusar_;
}

std::string AplicacaoGravadora::versao() const { return std::string(config::VERSAO); }

void AplicacaoGravadora::recusar_emissoes(bool recusar) {
  std::lock_guard trava(mutex_);
  recusar_ = recusar;
}

std::vector<AplicacaoGravadora::Evento> AplicacaoGravadora::eventos() const {
  std::lock_guard trava(mutex_);
  // Returns a copy, so the caller can read it while other threads keep emitting.
  return eventos_;
}

std::vector<std::string> AplicacaoGravadora::payloads(std::string_view nome) const {
  std::lock_guard trava(mutex_);
  std::vector<std::string> saida;
  for (const auto& e : eventos_) {
    if (e.nome == nome) saida.push_back(e.payload);
  }
  return saida;
}

bool AplicacaoGravadora::esperar_eventos(std::size_t n, std::chrono::milliseconds limite) const {
  std::unique_lock trava(mutex_);
  // The predicate is rechecked on each wakeup, and its value when the wait ends is the result.
  return cv_.wait_for(trava, limite, [&] { return eventos_.size() >= n; });
}

void AplicacaoGravadora::limpar() {
  std::lock_guard trava(mutex_);
  eventos_.clear();
}

}  // namespace qv::teste
