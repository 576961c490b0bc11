#pragma once

#include <chrono>
#include <deque>

namespace qv::casca {

// How often the page is loaded again after its web process ended. The page holds the window's
// only close button, so a page that is not loaded again leaves a window that cannot be closed.
// A rare end (the kernel's memory killer, a one-off crash, a killed process) is forgotten after
// a minute, so a launcher that runs for hours comes back each time. A page loads in about a
// second, so an end that follows three loads within a minute comes back with the page (a page
// or a message the engine cannot take, a web process that cannot start); a fourth load would
// only flash the window, and the launcher ends instead.
class LimiteRecargas {
 public:
  using Relogio = std::chrono::steady_clock;
  static constexpr int MAXIMO = 3;
  static constexpr std::chrono::seconds JANELA{60};

  // Notes an end of the web process at `agora`: true when the page may be loaded again, false
  // when it was loaded again MAXIMO times within the JANELA before `agora`.
  bool recarregar(Relogio::time_point agora);

 private:
  std::deque<Relogio::time_point> recargas_;  // within JANELA of the last end, oldest first
};

}  // namespace qv::casca
