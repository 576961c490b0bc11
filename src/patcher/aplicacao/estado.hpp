#pragma once

#include <atomic>

namespace qv {

// The application's one piece of shared state. `atualizar` swaps the flag to set for the
// length of one client update and clears it before answering; nothing else touches it.
struct Estado {
  std::atomic<bool> atualizando{false};
};

}  // namespace qv
