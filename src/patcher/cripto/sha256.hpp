#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// A running SHA-256, fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void atualizar(const void* dados, std::size_t tamanho);
  void atualizar(std::string_view dados) { atualizar(dados.data(), dados.size()); }
  // The digest as 64 lower-case hexadecimal characters; the hash starts over afterwards.
  std::string hex_final();

 private:
  struct Contexto;
  std::unique_ptr<Contexto> contexto_;
};

// SHA-256 of `dados` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view dados);

}  // namespace qv
