#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// Decodes one UTF-8 sequence at `i` and moves `i` past it (shortest form, no surrogates, at
// most U+10FFFF); nullopt, leaving `i`, when the bytes there are not one.
std::optional<std::uint32_t> decodificar_utf8(std::string_view t, std::size_t& i);

// Well-formed UTF-8 throughout.
bool utf8_valido(std::string_view t);

}  // namespace qv
