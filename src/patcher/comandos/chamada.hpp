#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/json/escritor.hpp"

namespace qv {

// The answer to one page call: a JSON text on success, or a JSON text (a string) holding
// the error. Called exactly once, from any thread.
using Responder = std::move_only_function<void(std::expected<std::string, std::string>)>;

// One call from the page, as the shell hands it to the dispatcher.
struct Chamada {
  std::string nome;
  std::string argumentos_json;  // the call's arguments, a JSON object
  std::shared_ptr<Aplicacao> app;
  Responder responder;
};

// Answers with the error `texto`, written as the JSON string the page's call rejects with.
inline void responder_erro(Responder& responder, std::string_view texto) {
  responder(std::unexpected(json::texto(texto)));
}

}  // namespace qv
