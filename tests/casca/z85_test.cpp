/*
 * Checks the Z85 encoder against known byte/text pairs and the format of channel keys.
 */
#include "casca/nucleo/z85.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace qv::casca;

TEST(Z85, CodificaOVetorDaNormaEChavesDe20Caracteres) {
  const std::uint8_t ola[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85(ola), "HelloWorld");
  const std::uint8_t extremos[] = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(z85(extremos), "00000%nSc0");
  // Twenty characters encode 16 bytes; two calls must differ and avoid quotes, backslash and
  // space.
  const auto a = nova_chave_canal(), b = nova_chave_canal();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_of("\"'\\ "), std::string::npos);
}

}  // namespace
