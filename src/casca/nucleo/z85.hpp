#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qv::casca {

// Z85 text of `bytes` (ZeroMQ RFC 32): five characters per four bytes. The length must be a
// multiple of 4; the caller's keys always are.
std::string z85(std::span<const std::uint8_t> bytes);

// The page channel's key: 16 bytes from the system's random generator as 20 Z85 characters.
std::string nova_chave_canal();

}  // namespace qv::casca
