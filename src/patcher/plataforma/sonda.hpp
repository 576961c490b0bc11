#pragma once

#include <chrono>
#include <string_view>

namespace qv {

inline constexpr std::chrono::milliseconds ESPERA_SONDA{3000};

// Whether the game server at `endereco` ("host:port", an IPv6 host in brackets) accepts a
// TCP connection: first resolved address only, at most `espera` for the connection. Opens
// and closes the connection without a byte sent or received. Blocks: run it as a blocking
// job. Every failure is false.
bool sondar_servidor(std::string_view endereco, std::chrono::milliseconds espera = ESPERA_SONDA);

}  // namespace qv
