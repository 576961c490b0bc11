#include "patcher/aplicacao/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

namespace qv {

namespace {
// An idle thread beyond the minimum leaves after this long without work.
constexpr auto OCIOSO_MAXIMO = std::chrono::seconds(10);
}  // namespace

PoolThreads::PoolThreads(std::size_t minimo_ociosos) : minimo_ociosos_(minimo_ociosos) {}

PoolThreads::~PoolThreads() {
  {
    std::lock_guard trava(mutex_);
    parar_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void PoolThreads::executar(std::function<void()> trabalho) {
  std::lock_guard trava(mutex_);
  fila_.push_back(std::move(trabalho));
  if (ociosos_ >= fila_.size()) {
    cv_.notify_one();
    return;
  }
  // Threads that left on their own are joined here, so the list stays short.
  std::erase_if(threads_, [](std::thread& t) { return !t.joinable(); });
  try {
    threads_.emplace_back([this] { laco(); });
  } catch (...) {
    fila_.pop_back();
    throw;
  }
}

void PoolThreads::laco() {
  std::unique_lock trava(mutex_);
  for (;;) {
    ++ociosos_;
    bool tem_trabalho = cv_.wait_for(trava, OCIOSO_MAXIMO, [this] { return parar_ || !fila_.empty(); });
    --ociosos_;
    if (fila_.empty()) {
      if (parar_) return;
      if (!tem_trabalho && ociosos_ >= minimo_ociosos_) {
        // Leave, detaching our own std::thread so the pool does not join it.
        for (auto& t : threads_) {
          if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
            break;
          }
        }
        return;
      }
      continue;
    }
    auto trabalho = std::move(fila_.front());
    fila_.erase(fila_.begin());
    trava.unlock();
    trabalho();
    trava.lock();
  }
}

namespace {

// What the workers of one repartir share. The caller's body is reached only through an index
// that has not ended, so a worker that starts after the caller returned touches nothing else.
struct Reparticao {
  Reparticao(std::size_t quantidade, const std::function<void(std::size_t)>& corpo)
      : quantidade(quantidade), corpo(&corpo) {}

  // Takes indices until none is left.
  void trabalhar() {
    std::unique_lock trava(mutex);
    while (proximo < quantidade) {
      const std::size_t i = proximo++;
      trava.unlock();
      std::exception_ptr falha;
      try {
        (*corpo)(i);
      } catch (...) {
        falha = std::current_exception();
      }
      trava.lock();
      if (falha && !erro) erro = falha;
      if (++terminados == quantidade) terminou.notify_all();
    }
  }

  std::mutex mutex;  // guards everything below
  std::condition_variable terminou;
  std::size_t proximo = 0;
  std::size_t terminados = 0;
  std::exception_ptr erro;
  const std::size_t quantidade;
  const std::function<void(std::size_t)>* corpo;
};

}  // namespace

Escrita::~Escrita() {
  if (runtime_) runtime_->terminar_escrita();
}

Escrita Runtime::escrita() {
  std::unique_lock trava(escritas_mutex_);
  escritas_mudaram_.wait(trava, [this] { return !encerrando_; });
  ++escritas_em_curso_;
  return Escrita(*this);
}

void Runtime::terminar_escrita() {
  {
    std::lock_guard trava(escritas_mutex_);
    --escritas_em_curso_;
  }
  escritas_mudaram_.notify_all();
}

void Runtime::encerrar_escritas() {
  std::unique_lock trava(escritas_mutex_);
  encerrando_ = true;
  escritas_mudaram_.wait(trava, [this] { return escritas_em_curso_ == 0; });
}

void Runtime::repartir(std::size_t trabalhadores, std::size_t quantidade,
                       const std::function<void(std::size_t)>& corpo) {
  if (quantidade == 0) return;
  auto comum = std::make_shared<Reparticao>(quantidade, corpo);
  const std::size_t ao_mesmo_tempo = std::min(trabalhadores, quantidade);
  for (std::size_t k = 1; k < ao_mesmo_tempo; ++k) {
    try {
      bloqueantes_.executar([comum] { comum->trabalhar(); });
    } catch (...) {
      break;  // fewer workers; the ones running take the rest
    }
  }
  comum->trabalhar();
  std::unique_lock trava(comum->mutex);
  comum->terminou.wait(trava, [&] { return comum->terminados == quantidade; });
  if (comum->erro) std::rethrow_exception(comum->erro);
}

}  // namespace qv
