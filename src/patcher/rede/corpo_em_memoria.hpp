#pragma once

// A response body gathered whole in memory, in a buffer that never grows past the bound its
// request gives the client (Pedido::limite_corpo), so that a body at the bound costs the bound.
//
//   http::CorpoEmMemoria corpo(limite);
//   auto r = cliente.get({.url = url,
//                         .ao_receber_cabeca = [&](const http::Cabeca& c) {
//                           if (c.sucesso()) corpo.reservar(c);
//                           return c.sucesso();
//                         },
//                         .ao_receber_pedaco = [&](std::string_view p) {
//                           corpo.acrescentar(p);
//                           return true;
//                         },
//                         .limite_corpo = limite});
//   std::string bytes = std::move(corpo).tomar();

#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/rede/cliente_http.hpp"

namespace qv::http {

class CorpoEmMemoria {
 public:
  explicit CorpoEmMemoria(std::uint64_t limite) : limite_(limite) {}

  // Makes room at once for the head's length (Cabeca::comprimento), when it is within the
  // bound; it is only a hint, as the body may differ.
  void reservar(const Cabeca& cabeca);
  // Appends a piece. The client delivers at most the bound in all; a caller that hands more
  // gets a buffer that grows as a plain string does.
  void acrescentar(std::string_view pedaco);

  const std::string& texto() const { return corpo_; }
  std::string tomar() && { return std::move(corpo_); }

 private:
  void garantir(std::uint64_t tamanho);

  std::uint64_t limite_;
  std::string corpo_;
};

}  // namespace qv::http
