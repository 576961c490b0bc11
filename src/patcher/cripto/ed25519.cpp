#include "patcher/cripto/ed25519.hpp"

#include <openssl/err.h>

#include <array>

#include "patcher/cripto/openssl.hpp"

namespace qv {

namespace {

BignumPtr numero(unsigned long valor) {
  BignumPtr n(BN_new());
  if (n && BN_set_word(n.get(), valor) != 1) n.reset();
  return n;
}

// RFC 8032, section 5.1.3: y below p, then x² = (y² − 1) / (d·y² + 1) must have a root, and
// x = 0 must not come with the sign bit set.
bool decodificar_ponto(std::span<const std::uint8_t, 32> chave) {
  BnCtxPtr ctx(BN_CTX_new());
  BignumPtr p(BN_new()), d(BN_new()), y(BN_new()), y2(BN_new()), u(BN_new()), v(BN_new()), x(BN_new()),
      verificacao(BN_new());
  BignumPtr um = numero(1), a = numero(121665), b = numero(121666);
  if (!ctx || !p || !d || !y || !y2 || !u || !v || !x || !verificacao || !um || !a || !b) return false;
  BN_CTX* c = ctx.get();

  // p = 2^255 − 19; d = −121665 / 121666 mod p.
  if (BN_set_bit(p.get(), 255) != 1 || BN_sub_word(p.get(), 19) != 1) return false;
  if (!BN_mod_inverse(d.get(), b.get(), p.get(), c) ||
      BN_mod_mul(d.get(), d.get(), a.get(), p.get(), c) != 1 ||
      BN_mod_sub(d.get(), p.get(), d.get(), p.get(), c) != 1) {
    return false;
  }

  std::array<std::uint8_t, 32> bytes;
  std::copy(chave.begin(), chave.end(), bytes.begin());
  const bool sinal = (bytes[31] & 0x80) != 0;
  bytes[31] &= 0x7F;
  if (!BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), y.get())) return false;
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  if (BN_mod_sqr(y2.get(), y.get(), p.get(), c) != 1 ||
      BN_mod_sub(u.get(), y2.get(), um.get(), p.get(), c) != 1 ||
      BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), c) != 1 ||
      BN_mod_add(v.get(), v.get(), um.get(), p.get(), c) != 1) {
    return false;
  }
  // v is never zero: −1/d is not a square mod p.
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), c) ||
      BN_mod_mul(u.get(), u.get(), v.get(), p.get(), c) != 1) {
    return false;
  }
  if (!BN_mod_sqrt(x.get(), u.get(), p.get(), c)) {
    ERR_clear_error();  // "not a square" is an answer here, not a fault
    return false;
  }
  if (BN_mod_sqr(verificacao.get(), x.get(), p.get(), c) != 1 || BN_cmp(verificacao.get(), u.get()) != 0)
    return false;
  return !(BN_is_zero(x.get()) && sinal);
}

}  // namespace

bool ponto_ed25519_valido(std::span<const std::uint8_t, 32> chave) { return decodificar_ponto(chave); }

bool verificar_ed25519(std::span<const std::uint8_t, 32> chave, std::span<const std::uint8_t, 64> assinatura,
                       std::string_view mensagem) {
  // OpenSSL refuses S ≥ L and checks [S]B − [k]A against R's bytes without the cofactor,
  // which is the check this launcher's publisher relies on.
  EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, chave.data(), chave.size()));
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  bool valida =
      pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), assinatura.data(), assinatura.size(),
                       reinterpret_cast<const unsigned char*>(mensagem.data()), mensagem.size()) == 1;
  ERR_clear_error();
  return valida;
}

}  // namespace qv
