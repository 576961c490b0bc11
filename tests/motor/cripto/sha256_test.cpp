/*
 * Checks sha256_hex against known digests, and that feeding Sha256 in pieces, an empty piece among
 * them, gives the one-shot digest.
 */
#include "patcher/cripto/sha256.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Sha256, ValoresConhecidosEmPedacos) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 hash;
  hash.atualizar("a");
  hash.atualizar("");
  hash.atualizar("bc");
  EXPECT_EQ(hash.hex_final(), sha256_hex("abc"));
  // After the final the hash starts over.
  EXPECT_EQ(hash.hex_final(), sha256_hex(""));
}

}  // namespace
}  // namespace qv
