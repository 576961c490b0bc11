/*
 * Holds one Ed25519 key generated per object. It gives the public key and signatures as raw bytes,
 * or as Base64 text ending in a line feed.
 */
#include "chave_teste.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace qv::teste {

struct ChaveTeste::Par {
  EVP_PKEY* chave = nullptr;
  ~Par() { EVP_PKEY_free(chave); }
};

ChaveTeste::ChaveTeste() : par_(new Par) {
  par_->chave = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!par_->chave) throw std::runtime_error("EVP_PKEY_Q_keygen(ED25519) falhou");
}

// Defined here, where Par is complete, because unique_ptr's deleter needs the full type.
ChaveTeste::~ChaveTeste() = default;

std::string ChaveTeste::publica() const {
  unsigned char bruto[32];
  size_t tamanho = sizeof bruto;
  if (EVP_PKEY_get_raw_public_key(par_->chave, bruto, &tamanho) != 1)
    throw std::runtime_error("chave pública");
  return base64(std::string_view(reinterpret_cast<const char*>(bruto), tamanho)) + "\n";
}

std::string ChaveTeste::assinar_bytes(std::string_view mensagem) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char assinatura[64];
  size_t tamanho = sizeof assinatura;
  const bool ok =
      ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, par_->chave) == 1 &&
      EVP_DigestSign(ctx, assinatura, &tamanho, reinterpret_cast<const unsigned char*>(mensagem.data()),
                     mensagem.size()) == 1;
  // The context is freed before a failure throws.
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("EVP_DigestSign falhou");
  return std::string(reinterpret_cast<const char*>(assinatura), tamanho);
}

std::string ChaveTeste::assinar(std::string_view mensagem) const {
  return base64(assinar_bytes(mensagem)) + "\n";
}

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per 3-byte group plus a NUL that it does not count. So 32
  // bytes give 44 characters in a 45-byte buffer, and 64 bytes give 88.
  std::vector<unsigned char> saida(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(saida.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(saida.data()), static_cast<std::size_t>(n));
}

}  // namespace qv::teste
