#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

#include "patcher/base/descritor.hpp"

namespace qv::teste {

// A TCP socket bound to an ephemeral port of 127.0.0.1; listening when `fila` is given.
Descritor soquete_local(std::optional<int> fila);
// The port the socket is bound to.
std::uint16_t porta_de(const Descritor& soquete);
// 127.0.0.1 at `porta`.
sockaddr_in loopback(std::uint16_t porta);
// "127.0.0.1:<porta>", the form the server probe takes.
std::string endereco_local(std::uint16_t porta);

}  // namespace qv::teste
