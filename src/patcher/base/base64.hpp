#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// Strict standard Base64 (RFC 4648, section 4): the "A–Z a–z 0–9 + /" alphabet, "=" padding
// to a multiple of four characters required, the unused low bits of the last character
// zero, no white space anywhere. Anything else gives nullopt.
std::optional<std::vector<std::uint8_t>> decodificar_base64(std::string_view texto);

}  // namespace qv
