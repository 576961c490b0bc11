#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "patcher/aplicacao/aplicacao.hpp"

namespace qv {

// What a command gives back: the JSON text of its answer, or the player's error text as
// plain text (the shell writes it as the JSON string the page's call rejects with).
using ResultadoComando = std::expected<std::string, std::string>;

// The answer to one page call. Called exactly once, from any thread.
using Responder = std::move_only_function<void(ResultadoComando)>;

// One call from the page, as the shell hands it to the dispatcher.
struct Chamada {
  std::string nome;
  std::string argumentos_json;  // the call's arguments, a JSON object
  std::shared_ptr<Aplicacao> app;
  Responder responder;
};

}  // namespace qv
