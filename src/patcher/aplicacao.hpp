#pragma once

#include <string>
#include <string_view>

#include "patcher/runtime.hpp"

namespace qv {

struct Estado;

// What the engine needs of the running application. The shell implements it over its
// window and event channel; tests implement it in memory.
class Aplicacao {
 public:
  virtual ~Aplicacao() = default;

  // Sends the event `evento` with a JSON payload to the page. Callable from any thread;
  // false when the event could not be delivered (the caller drops it).
  virtual bool emitir(std::string_view evento, std::string_view payload_json) = 0;

  // The task runtime shared by every command.
  virtual Runtime& runtime() = 0;

  // The registered shared state, or nullptr when none was registered.
  virtual Estado* estado() = 0;

  // The application's package version, e.g. "1.0.3".
  virtual std::string versao() const = 0;
};

}  // namespace qv
