#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qv::teste {

// An Ed25519 key pair made at test time, so no private key lives in the repository.
class ChaveTeste {
 public:
  ChaveTeste();
  ~ChaveTeste();
  ChaveTeste(const ChaveTeste&) = delete;
  ChaveTeste& operator=(const ChaveTeste&) = delete;

  // The public key as the build setting holds it: 44 Base64 characters and a line feed.
  std::string publica() const;
  // The 64-byte signature of `mensagem`.
  std::string assinar_bytes(std::string_view mensagem) const;
  // The signature file as the publisher serves it: 88 Base64 characters and a line feed.
  std::string assinar(std::string_view mensagem) const;

 private:
  struct Par;
  std::unique_ptr<Par> par_;
};

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace qv::teste
