#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

// A pool of threads that grows when every thread is busy and lets idle threads go
// after a while. Tasks here block (they wait on jobs, sockets and timers), so a
// fixed-size pool could starve; growth keeps every started task moving.
class PoolThreads {
 public:
  explicit PoolThreads(std::size_t minimo_ociosos);
  PoolThreads(const PoolThreads&) = delete;
  PoolThreads& operator=(const PoolThreads&) = delete;
  // Waits for the queued and running work, then joins every thread.
  ~PoolThreads();

  // Queues the work, starting a thread when none is idle. Should that thread fail to start,
  // the work leaves the queue again and the failure is thrown.
  void executar(std::function<void()> trabalho);

 private:
  void laco();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> fila_;
  std::vector<std::thread> threads_;
  std::size_t ociosos_ = 0;
  std::size_t minimo_ociosos_;
  bool parar_ = false;
};

// The text a job gives when it ends without a result.
inline constexpr const char* TEXTO_FALHA_JUNCAO = "a tarefa em segundo plano terminou sem resultado";

// A started blocking job; esperar() blocks until it ends.
template <class T>
class Job {
 public:
  explicit Job(std::future<T> futuro) : futuro_(std::move(futuro)) {}
  // The job's result, or the join-failure text when it ended without one (it threw).
  std::expected<T, std::string> esperar() {
    try {
      if constexpr (std::is_void_v<T>) {
        futuro_.get();
        return {};
      } else {
        return futuro_.get();
      }
    } catch (const std::exception& e) {
      return std::unexpected(std::string(TEXTO_FALHA_JUNCAO) + ": " + e.what());
    } catch (...) {
      return std::unexpected(std::string(TEXTO_FALHA_JUNCAO));
    }
  }

 private:
  std::future<T> futuro_;
};

class Runtime;

// Marks one file write that the process's exit lets finish (Runtime::escrita). Dropping the
// mark ends the write for the exit's purposes.
class Escrita {
 public:
  Escrita(Escrita&& outra) noexcept : runtime_(std::exchange(outra.runtime_, nullptr)) {}
  Escrita& operator=(Escrita&&) = delete;
  ~Escrita();

 private:
  friend class Runtime;
  explicit Escrita(Runtime& runtime) : runtime_(&runtime) {}
  Runtime* runtime_;
};

// The task runtime: worker threads for tasks (commands, the update run, the progress
// reporter) and a separate pool for blocking jobs (file hashing, unpacking, probes).
class Runtime {
 public:
  Runtime() : bloqueantes_(1), tarefas_(2) {}

  // Starts a task and hands back its handle; a task nobody waits for runs on regardless.
  template <class F>
  auto tarefa(F funcao) -> Job<std::invoke_result_t<F>> {
    return iniciar(tarefas_, std::move(funcao));
  }

  // Starts a blocking job and hands back its handle.
  template <class F>
  auto bloqueante(F funcao) -> Job<std::invoke_result_t<F>> {
    return iniciar(bloqueantes_, std::move(funcao));
  }

  // Runs corpo(i) for every i of [0, quantidade) with at most `trabalhadores` at a time, and
  // returns when every one has ended. The indices are handed out in order, each to the first
  // worker that is free; the calling thread is one of the workers, the others are blocking
  // jobs (so a body may block). Should no job start, the calling thread does it all. A body
  // that throws ends only its own index; the first exception is rethrown here at the end.
  void repartir(std::size_t trabalhadores, std::size_t quantidade,
                const std::function<void(std::size_t)>& corpo);

  // Marks a file write that must not be cut short, such as the state file's save, for as long
  // as the mark is held. Once the exit has begun, a new write never starts: this call then
  // blocks until the process ends.
  [[nodiscard]] Escrita escrita();
  // For the process's exit only: waits for the writes in flight and lets no new one begin.
  void encerrar_escritas();

 private:
  template <class F>
  static auto iniciar(PoolThreads& pool, F funcao) -> Job<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto pacote = std::make_shared<std::packaged_task<R()>>(std::move(funcao));
    auto futuro = pacote->get_future();
    pool.executar([pacote] { (*pacote)(); });
    return Job<R>(std::move(futuro));
  }

  friend class Escrita;
  void terminar_escrita();

  std::mutex escritas_mutex_;  // guards the two below
  std::condition_variable escritas_mudaram_;
  std::size_t escritas_em_curso_ = 0;
  bool encerrando_ = false;
  // Declared in this order so blocking jobs (which tasks wait on) are joined last.
  PoolThreads bloqueantes_;
  PoolThreads tarefas_;
};

}  // namespace qv
