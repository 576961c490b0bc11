#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/aplicacao/runtime.hpp"

namespace qv {

struct ConfiguracaoUpdater;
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

  // What the self-update needs of the shell. The defaults stand in for a shell that records
  // nothing: they read the process's own executable and command line.

  // The product name, "Quorvaline".
  virtual std::string nome_produto() const;

  // The self-updater's settings registered at start-up (the configuration's "updater"
  // object), or nullptr when none were registered.
  virtual const ConfiguracaoUpdater* configuracao_updater() const { return nullptr; }

  // The starting executable's path recorded at start-up, or the system's error text.
  virtual std::expected<std::filesystem::path, std::string> caminho_executavel() const;

  // The launch arguments recorded at start-up, the program's own name first.
  virtual std::vector<std::string> argumentos_lancamento() const;

  // The shell's exit clean-up. The shell runs it at most once, however often it is called.
  virtual void limpeza_saida() {}

  // Starts the launcher again and ends this process with exit code 0; never returns. The
  // shell asks its event loop to end and restarts from its exit path; the default runs the
  // exit clean-up, starts the recorded executable with the recorded arguments after the
  // first, and exits.
  [[noreturn]] virtual void reiniciar();
};

}  // namespace qv
