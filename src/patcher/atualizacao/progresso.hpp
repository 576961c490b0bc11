#pragma once

// Progress events: the payload of "progresso", its one emitter, and the reporter that turns
// the download-progress record of an update run into "baixando" events.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qv {

class Aplicacao;

// The payload of the event "progresso"; its JSON keys follow this field order.
struct Progresso {
  std::string fase;  // "conectando", "verificando", "baixando", "launcher" or "pronto"
  std::uint64_t feito = 0;
  std::uint64_t total = 0;
  std::string arquivo;
  std::uint64_t velocidade = 0;  // bytes per second; 0 outside "baixando"
};

// The compact JSON form: {"fase":...,"feito":N,"total":N,"arquivo":...,"velocidade":N}.
void escrever_progresso(std::string& saida, std::string_view fase, std::uint64_t feito, std::uint64_t total,
                        std::string_view arquivo, std::uint64_t velocidade);
std::string json_progresso(const Progresso& progresso);

// Sends one "progresso" event. Callable from any thread; a failed emission is dropped.
void emitir_progresso(Aplicacao& app, std::string_view fase, std::uint64_t feito, std::uint64_t total,
                      std::string_view arquivo, std::uint64_t velocidade);
void emitir_progresso(Aplicacao& app, const Progresso& progresso);

// The download-progress record of one update run, shared by the run, its downloads and the
// reporter.
class ProgressoDownload {
 public:
  // Body bytes written so far. The downloads add each piece and take back a failed attempt's
  // bytes; the reporter reads it.
  std::atomic<std::uint64_t> baixado{0};
  // Set once by the run when every download has ended; the reporter stops on it.
  std::atomic<bool> fim{false};

  // The file whose attempt started last. Set by the downloads, copied by the reporter; the lock
  // is held only for the assignment or the copy.
  void definir_arquivo_atual(std::string_view caminho);
  std::string arquivo_atual() const;

 private:
  mutable std::mutex mutex_;
  std::string arquivo_atual_;
};

// Time as the reporter sees it; tests replace it to drive the reporter tick by tick.
struct TemposReporter {
  std::chrono::milliseconds tique{200};
  std::function<std::chrono::steady_clock::time_point()> agora = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::milliseconds)> dormir = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

// Emits "baixando" every tick until it finds `fim` set at the top of a cycle: `feito` is
// `baixado` held at `total`, `velocidade` the average over the last window of at least one
// second (0 until the first window closes). Blocks its thread; the run starts it as a task and
// waits for it after setting `fim`.
void reportar_progresso(std::shared_ptr<Aplicacao> app, std::shared_ptr<ProgressoDownload> registro,
                        std::uint64_t total, const TemposReporter& tempos = {});

}  // namespace qv
