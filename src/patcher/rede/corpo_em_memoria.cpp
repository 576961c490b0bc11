#include "patcher/rede/corpo_em_memoria.hpp"

#include <algorithm>

namespace qv::http {

void CorpoEmMemoria::reservar(const Cabeca& cabeca) {
  if (cabeca.comprimento && *cabeca.comprimento <= limite_) garantir(*cabeca.comprimento);
}

void CorpoEmMemoria::acrescentar(std::string_view pedaco) {
  const std::uint64_t tamanho = corpo_.size() + pedaco.size();
  if (tamanho <= limite_) garantir(tamanho);
  corpo_.append(pedaco);
}

// A string left to grow by itself doubles its capacity, so a body at the bound may sit in a
// block of nearly twice the bound, and each growth holds the old block while its content is
// copied into the new one. Here the capacity is either at most half the bound
// or the bound itself: the step that would pass half the bound goes straight to the bound,
// while the content is still at most half of it. The old block and the copied part of the new
// one then hold no more than the bound together, and the new block's pages that are not yet
// written are not resident, so a body at the bound peaks at the bound.
void CorpoEmMemoria::garantir(std::uint64_t tamanho) {
  const std::uint64_t capacidade = corpo_.capacity();
  if (tamanho <= capacidade) return;
  std::uint64_t nova = std::max(tamanho, 2 * capacidade);
  if (nova > limite_ / 2) nova = std::max(tamanho, limite_);
  corpo_.reserve(nova);
}

}  // namespace qv::http
