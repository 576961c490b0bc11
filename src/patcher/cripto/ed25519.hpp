#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

// True when the 32 bytes decode as a point of edwards25519 (RFC 8032, section 5.1.3).
bool ponto_ed25519_valido(std::span<const std::uint8_t, 32> chave);

// Pure Ed25519 (SHA-512, no context, no prehash) of `mensagem` as given. S must be below L;
// keys and R of small order are accepted (the cofactorless equation [S]B = R + [k]A).
bool verificar_ed25519(std::span<const std::uint8_t, 32> chave, std::span<const std::uint8_t, 64> assinatura,
                       std::string_view mensagem);

}  // namespace qv
