// The committed application icon gives the window a default icon at every size it carries
// as a bitmap (the 256 px image is PNG-compressed and is not a default-icon candidate).
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "apoio/pasta_temporaria.hpp"
#include "casca/nucleo/icone.hpp"

namespace {

TEST(IconeDoAplicativo, DaOIconePadraoTransparenteNosCantosEmCadaTamanho) {
  const std::string ico = qv::teste::ler_arquivo(std::string(QV_DIR_DADOS) + "/../../icons/icon.ico");
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(ico.data()), ico.size());
  for (const int n : {16, 24, 32, 48, 64, 128}) {
    SCOPED_TRACE(n);
    const auto imagem = qv::casca::icone_padrao(bytes, n);
    ASSERT_TRUE(imagem);
    ASSERT_EQ(imagem->rgba.size(), static_cast<std::size_t>(n) * n * 4);
    auto alfa = [&](int x, int y) { return imagem->rgba[(static_cast<std::size_t>(y) * n + x) * 4 + 3]; };
    EXPECT_EQ(alfa(0, 0), 0);  // rounded corner
    EXPECT_EQ(alfa(n - 1, n - 1), 0);
    EXPECT_EQ(alfa(n / 2, n / 10), 255);  // inside the square
  }
}

}  // namespace
