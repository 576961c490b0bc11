/*
 * Helpers for tests that need a TCP endpoint on 127.0.0.1. soquete_local binds a socket to port 0
 * so the kernel picks a free port, and porta_de reads back which port it chose. loopback and
 * endereco_local build that address in binary and in text form.
 */
#include "apoio/soquete_local.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <stdexcept>

namespace qv::teste {

Descritor soquete_local(std::optional<int> fila) {
  Descritor soquete(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 leaves the choice of port to the kernel, which is why porta_de exists.
  auto endereco = loopback(0);
  if (!soquete.valido() ||
      ::bind(soquete.get(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
    throw std::runtime_error("bind em 127.0.0.1 falhou");
  // Without `fila` the socket stays bound, and so keeps its port, but does not listen.
  if (fila && ::listen(soquete.get(), *fila) != 0) throw std::runtime_error("listen falhou");
  return soquete;
}

std::uint16_t porta_de(const Descritor& soquete) {
  sockaddr_in endereco{};
  socklen_t tamanho = sizeof endereco;
  ::getsockname(soquete.get(), reinterpret_cast<sockaddr*>(&endereco), &tamanho);
  return ntohs(endereco.sin_port);
}

sockaddr_in loopback(std::uint16_t porta) {
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(porta);
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return endereco;
}

std::string endereco_local(std::uint16_t porta) { return "127.0.0.1:" + std::to_string(porta); }

}  // namespace qv::teste
