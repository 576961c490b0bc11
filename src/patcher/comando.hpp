#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "patcher/aplicacao.hpp"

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

}  // namespace qv
