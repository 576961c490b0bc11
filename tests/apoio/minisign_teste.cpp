/*
 * Builds minisign-style keys and signatures for tests from a ChaveTeste pair plus a random 8-byte
 * identifier. The constructor turns the pair's Base64 public-key line into raw bytes, which
 * texto_publico() frames again behind an algorithm tag and the identifier. assinar() signs the
 * data or its digest, then signs that signature together with the trusted comment. texto() and
 * base64() write out the fields as they stand when called.
 */
#include "apoio/minisign_teste.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "patcher/base/base64.hpp"

namespace qv::teste {

std::string AssinaturaTeste::texto() const {
  // Tag, identifier and signature are joined unchecked into one Base64 line, so a field of the
  // wrong length still reaches the text.
  return comentario + "\n" + teste::base64(algoritmo + id + assinatura) +
         "\ntrusted comment: " + comentario_confiavel + "\n" + teste::base64(global) + "\n";
}

std::string AssinaturaTeste::base64() const { return teste::base64(texto()); }

ChaveMinisignTeste::ChaveMinisignTeste() {
  std::string publica = par_.publica();
  publica.pop_back();  // the line feed
  const auto bruta = decodificar_base64(publica);
  if (!bruta) throw std::runtime_error("chave pública");
  publica_.assign(bruta->begin(), bruta->end());
  id_.resize(8);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(id_.data()), 8) != 1)
    throw std::runtime_error("RAND_bytes falhou");
}

std::string ChaveMinisignTeste::texto_publico(std::string_view algoritmo) const {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string id_hex;
  for (int i = 7; i >= 0; --i) {  // the identifier read as a little-endian number
    const auto b = static_cast<unsigned char>(id_[static_cast<std::size_t>(i)]);
    id_hex += HEX[b >> 4];
    id_hex += HEX[b & 0xF];
  }
  return "untrusted comment: minisign public key: " + id_hex + "\n" +
         teste::base64(std::string(algoritmo) + id_ + publica_) + "\n";
}

AssinaturaTeste ChaveMinisignTeste::assinar(std::string_view dados, bool prehash,
                                            std::string comentario_confiavel) const {
  AssinaturaTeste a;
  // Uppercase "ED" marks that the signed bytes are the digest rather than the data.
  a.algoritmo = prehash ? "ED" : "Ed";
  a.id = id_;
  std::string assinado(dados);
  if (prehash) {
    unsigned char resumo[64];
    unsigned int n = 0;
    if (EVP_Digest(dados.data(), dados.size(), resumo, &n, EVP_blake2b512(), nullptr) != 1) {
      throw std::runtime_error("BLAKE2b-512 falhou");
    }
    // BLAKE2b-512 gives n == 64, so the 64-byte digest replaces the data as what gets signed.
    assinado.assign(reinterpret_cast<char*>(resumo), n);
  }
  a.assinatura = par_.assinar_bytes(assinado);
  a.comentario_confiavel = std::move(comentario_confiavel);
  // The global signature covers the 64 signature bytes followed by the trusted comment text, so
  // changing either field afterwards invalidates it.
  a.global = par_.assinar_bytes(a.assinatura + a.comentario_confiavel);
  return a;
}

}  // namespace qv::teste
