#pragma once

#include <memory>

namespace qv {

// Owns a C library handle and releases it with the library's own function.
// Each library gets named aliases in its internal header, e.g.
//   using EvpMdCtxPtr = handle<EVP_MD_CTX, EVP_MD_CTX_free>;
template <auto Liberar>
struct Liberador {
  template <class T>
  void operator()(T* ponteiro) const noexcept {
    Liberar(ponteiro);
  }
};

template <class T, auto Liberar>
using handle = std::unique_ptr<T, Liberador<Liberar>>;

}  // namespace qv
