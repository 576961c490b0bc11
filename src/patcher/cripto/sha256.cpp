#include "patcher/cripto/sha256.hpp"

#include <cstdlib>

#include "patcher/cripto/openssl.hpp"

namespace qv {

struct Sha256::Contexto {
  EvpMdCtxPtr ctx{EVP_MD_CTX_new()};
};

namespace {

// A digest that cannot start or be fed is a broken invariant (out of memory, no SHA-256
// in the library), not a player's error.
void exigir(bool ok) {
  if (!ok) std::abort();
}

void iniciar(EVP_MD_CTX* ctx) { exigir(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1); }

}  // namespace

Sha256::Sha256() : contexto_(std::make_unique<Contexto>()) {
  exigir(contexto_->ctx != nullptr);
  iniciar(contexto_->ctx.get());
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::atualizar(const void* dados, std::size_t tamanho) {
  if (tamanho == 0) return;
  exigir(EVP_DigestUpdate(contexto_->ctx.get(), dados, tamanho) == 1);
}

std::string Sha256::hex_final() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  exigir(EVP_DigestFinal_ex(contexto_->ctx.get(), digest, &tamanho) == 1);
  iniciar(contexto_->ctx.get());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(2 * tamanho);
  for (unsigned int i = 0; i < tamanho; ++i) {
    texto += HEX[digest[i] >> 4];
    texto += HEX[digest[i] & 0x0f];
  }
  return texto;
}

std::string sha256_hex(std::string_view dados) {
  Sha256 hash;
  hash.atualizar(dados);
  return hash.hex_final();
}

}  // namespace qv
