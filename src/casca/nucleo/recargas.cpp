/*
 * Counts recent reloads in a sliding window and refuses one once MAXIMO fall within JANELA; a
 * refused end is not recorded.
 */
#include "casca/nucleo/recargas.hpp"

namespace qv::casca {

bool LimiteRecargas::recarregar(Relogio::time_point agora) {
  while (!recargas_.empty() && agora - recargas_.front() >= JANELA) recargas_.pop_front();
  if (recargas_.size() >= MAXIMO) return false;
  recargas_.push_back(agora);
  return true;
}

}  // namespace qv::casca
