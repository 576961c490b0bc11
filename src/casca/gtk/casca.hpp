#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "casca/nucleo/contexto.hpp"
#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/comandos/chamada.hpp"

namespace qv::casca {

class Casca;

// A shell component, registered by name; `iniciar` receives the settings that the
// configuration keeps under that name (JSON text, "null" when there are none).
struct Plugin {
  std::string nome;
  std::function<std::expected<void, std::string>(Casca&, std::string_view ajustes_json)> iniciar;
};

// The one handler of the program's own page commands: false when it does not know the name.
using TratadorComandos = std::function<bool(Chamada)>;

// The run-event handler given to the event loop.
enum class EventoExecucao { pronto, saindo };
using TratadorExecucao = std::function<void(EventoExecucao)>;

// Assembles the application with the shell's defaults, among them the page channel's
// random key.
class Construtor {
 public:
  Construtor();

  Construtor& plugin(Plugin plugin);
  template <class T>
  Construtor& gerenciar(std::shared_ptr<T> estado) {
    estados_[std::type_index(typeid(T))] = std::move(estado);
    return *this;
  }
  Construtor& tratador(TratadorComandos tratador);

  // Builds the application: creates the event loop (GTK on the main thread), registers the
  // shell's own components, records the launch arguments and the executable's path,
  // registers the shell's states and initialises every plugin. The error says what failed.
  std::expected<std::shared_ptr<Casca>, std::string> construir(ContextoAplicacao contexto, int argc,
                                                               char** argv);

 private:
  std::string chave_;
  std::vector<Plugin> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> estados_;
  TratadorComandos tratador_;
};

// The running application: the window, the page channel and what the engine asks of the shell.
class Casca final : public Aplicacao, public std::enable_shared_from_this<Casca> {
 public:
  struct Interno;
  explicit Casca(std::unique_ptr<Interno> interno);
  ~Casca() override;

  // Runs the event loop on the calling (main) thread until the window is closed, then runs
  // the exit clean-up; restarts the launcher when a restart was asked for. Gives the exit code:
  // 0, or 1 when the page's web process ended too often to load the page again.
  int executar(TratadorExecucao ao_evento);

  template <class T>
  T* estado_gerenciado() const {
    const auto it = estados().find(std::type_index(typeid(T)));
    return it == estados().end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  void gerenciar(std::shared_ptr<T> estado) {
    registrar_estado(std::type_index(typeid(T)), std::move(estado));
  }

  // qv::Aplicacao
  bool emitir(std::string_view evento, std::string_view payload_json) override;
  Runtime& runtime() override;
  Estado* estado() override;
  std::string versao() const override;
  std::string nome_produto() const override;
  const ConfiguracaoUpdater* configuracao_updater() const override;
  std::expected<std::filesystem::path, std::string> caminho_executavel() const override;
  std::vector<std::string> argumentos_lancamento() const override;
  void limpeza_saida() override;
  [[noreturn]] void reiniciar() override;

  Interno& interno() { return *interno_; }

 private:
  const std::map<std::type_index, std::shared_ptr<void>>& estados() const;
  void registrar_estado(std::type_index tipo, std::shared_ptr<void> estado);

  std::unique_ptr<Interno> interno_;
};

}  // namespace qv::casca
