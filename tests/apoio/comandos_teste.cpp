#include "apoio/comandos_teste.hpp"

namespace qv::teste {

Responder RespostaGravada::responder() {
  return [dados = dados_](Valor valor) {
    std::lock_guard trava(dados->mutex);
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

}  // namespace qv::teste
