#pragma once

// Minisign keys and signatures made at test time. A signature comes back field by field so
// a test can spoil any one of them before it writes the file's text.
//
//   qv::teste::ChaveMinisignTeste chave;
//   auto assinatura = chave.assinar(bytes, /*prehash=*/true, "timestamp:1\tversion:1.1.0");
//   assinatura.algoritmo = "Xx";
//   update_signature_verify(bytes, assinatura.base64(), chave.pubkey(), "1.1.0", false);

#include <string>
#include <string_view>

#include "apoio/chave_teste.hpp"

namespace qv::teste {

struct AssinaturaTeste {
  std::string comentario = "untrusted comment: signature from a test key";
  std::string algoritmo;             // 2 bytes: "Ed" or "ED"
  std::string id;                    // 8 bytes
  std::string assinatura;            // 64 bytes
  std::string comentario_confiavel;  // the text after "trusted comment: "
  std::string global;                // 64 bytes

  // The signature file's four lines, each ended by a line feed.
  std::string texto() const;
  // As the feed carries it: the Base64 of texto().
  std::string base64() const;
};

class ChaveMinisignTeste {
 public:
  ChaveMinisignTeste();  // a fresh Ed25519 key pair and a random key identifier

  const std::string& id() const { return id_; }
  // The public-key file's text: comment line, then Base64 of tag + id + key.
  std::string texto_publico(std::string_view algoritmo = "Ed") const;
  // As the configuration holds it: the Base64 of texto_publico().
  std::string pubkey() const { return teste::base64(texto_publico()); }

  // A correct signature of `dados`: "Ed" over the bytes, or "ED" over their BLAKE2b-512.
  AssinaturaTeste assinar(std::string_view dados, bool prehash, std::string comentario_confiavel) const;

 private:
  ChaveTeste par_;
  std::string id_;
  std::string publica_;  // 32 bytes
};

}  // namespace qv::teste
