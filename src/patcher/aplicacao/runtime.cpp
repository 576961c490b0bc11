#include "patcher/aplicacao/runtime.hpp"

#include <chrono>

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
  threads_.emplace_back([this] { laco(); });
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

}  // namespace qv
