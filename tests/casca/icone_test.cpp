#include "casca/nucleo/icone.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "apoio/pasta_temporaria.hpp"

namespace {

using namespace qv::casca;

// A 32- or 24-bit BMP icon image of n × n: colour pixels as BGRA (top row first) and the
// AND mask as one flag per pixel (true = white).
std::vector<std::uint8_t> imagem_dib(int n, int bits, const std::vector<std::uint8_t>& bgra,
                                     const std::vector<bool>& branco) {
  auto u16 = [](std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(x & 0xff), v.push_back(x >> 8 & 0xff);
  };
  auto u32 = [&](std::vector<std::uint8_t>& v, unsigned x) { u16(v, x & 0xffff), u16(v, x >> 16); };
  std::vector<std::uint8_t> d;
  u32(d, 40), u32(d, n), u32(d, 2 * n), u16(d, 1), u16(d, bits), u32(d, 0);
  for (int i = 0; i < 5; ++i) u32(d, 0);
  const std::size_t passo = (n * bits + 31) / 32 * 4, passo_m = (n + 31) / 32 * 4;
  for (int y = n - 1; y >= 0; --y) {
    std::vector<std::uint8_t> linha(passo);
    for (int x = 0; x < n; ++x) std::memcpy(&linha[x * bits / 8], &bgra[(y * n + x) * 4], bits / 8);
    d.insert(d.end(), linha.begin(), linha.end());
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<std::uint8_t> linha(passo_m);
    for (int x = 0; x < n; ++x)
      if (branco[y * n + x]) linha[x / 8] |= 0x80 >> (x % 8);
    d.insert(d.end(), linha.begin(), linha.end());
  }
  return d;
}

std::vector<std::uint8_t> arquivo_ico(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& imagens) {
  std::vector<std::uint8_t> ico = {0, 0, 1, 0, static_cast<std::uint8_t>(imagens.size()), 0};
  std::size_t posicao = 6 + 16 * imagens.size();
  for (const auto& [n, dib] : imagens) {
    const std::uint8_t e[16] = {static_cast<std::uint8_t>(n == 256 ? 0 : n),
                                static_cast<std::uint8_t>(n == 256 ? 0 : n),
                                0,
                                0,
                                1,
                                0,
                                32,
                                0,
                                static_cast<std::uint8_t>(dib.size()),
                                static_cast<std::uint8_t>(dib.size() >> 8),
                                static_cast<std::uint8_t>(dib.size() >> 16),
                                0,
                                static_cast<std::uint8_t>(posicao),
                                static_cast<std::uint8_t>(posicao >> 8),
                                static_cast<std::uint8_t>(posicao >> 16),
                                0};
    ico.insert(ico.end(), e, e + 16);
    posicao += dib.size();
  }
  for (const auto& [_, dib] : imagens) ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

TEST(IconePadrao, PixelsViramRgbaEAlfaZeroUsaAMascara) {
  // Two pixels: BGRA (1,2,3,A) and (4,5,6,A); mask black then white.
  const std::vector<std::uint8_t> mascara = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0};
  EXPECT_EQ(pixels_icone({1, 2, 3, 0, 4, 5, 6, 0}, mascara),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
  EXPECT_EQ(pixels_icone({1, 2, 3, 7, 4, 5, 6, 0}, mascara),
            (std::vector<std::uint8_t>{3, 2, 1, 7, 6, 5, 4, 0}));
  // A mask shorter than the image only changes the pixels present in both.
  EXPECT_EQ(pixels_icone({1, 2, 3, 0, 4, 5, 6, 0}, std::vector<std::uint8_t>{0, 0, 0, 0}),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(IconePadrao, TamanhoDoSistemaOu32) {
  EXPECT_EQ(tamanho_icone(48), 48);
  EXPECT_EQ(tamanho_icone(0), 32);
  EXPECT_EQ(tamanho_icone(-1), 32);
}

TEST(IconePadrao, CarregaExatamenteOTamanhoPedidoDoArquivoIco) {
  auto imagem = [](int n, int bits, std::uint8_t alfa) {
    std::vector<std::uint8_t> bgra;
    std::vector<bool> branco;
    for (int i = 0; i < n * n; ++i) {
      bgra.insert(bgra.end(), {static_cast<std::uint8_t>(i), 20, 30, alfa});
      branco.push_back(i % 3 == 0);
    }
    return std::pair{imagem_dib(n, bits, bgra, branco), bgra};
  };
  const auto [d32, p32] = imagem(32, 32, 200);
  const auto [d48, p48] = imagem(48, 24, 0);
  const auto ico = arquivo_ico({{32, d32}, {48, d48}});

  const auto i32 = icone_padrao(ico, tamanho_icone(0));
  ASSERT_TRUE(i32);
  EXPECT_EQ(i32->largura, 32);
  EXPECT_EQ(i32->altura, 32);
  ASSERT_EQ(i32->rgba.size(), 32u * 32 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(i32->rgba.begin(), i32->rgba.begin() + 8),
            (std::vector<std::uint8_t>{30, 20, 0, 200, 30, 20, 1, 200}));

  // 24-bit colour has no alpha: white mask pixels (every third) are transparent.
  const auto i48 = icone_padrao(ico, tamanho_icone(48));
  ASSERT_TRUE(i48);
  EXPECT_EQ(i48->largura, 48);
  for (int i : {0, 1, 2, 3, 48 * 48 - 1}) {
    EXPECT_EQ(i48->rgba[i * 4], 30) << i;
    EXPECT_EQ(i48->rgba[i * 4 + 2], static_cast<std::uint8_t>(i)) << i;
    EXPECT_EQ(i48->rgba[i * 4 + 3], i % 3 == 0 ? 0 : 255) << i;
  }

  EXPECT_FALSE(icone_padrao(ico, 64));  // no image of that size
  auto mono = imagem_dib(16, 32, std::vector<std::uint8_t>(16 * 16 * 4), std::vector<bool>(256));
  mono[14] = 1;  // a monochrome image
  EXPECT_FALSE(icone_padrao(arquivo_ico({{16, mono}}), 16));
  auto truncado = ico;
  truncado.resize(ico.size() - 10);
  EXPECT_FALSE(icone_padrao(truncado, 48));
  EXPECT_FALSE(icone_padrao(std::vector<std::uint8_t>{1, 2, 3}, 32));
}

// The icon theme takes every square image that the directory lists, 0 read as 256, and
// nothing from a file that is not an icon or whose directory is cut short.
TEST(IconePadrao, TamanhosSaoOsDasImagensQuadradasDoDiretorio) {
  const std::vector<std::uint8_t> imagem(8, 0);
  auto ico = arquivo_ico({{48, imagem}, {256, imagem}, {16, imagem}});
  EXPECT_EQ(tamanhos_ico(ico), (std::vector<int>{48, 256, 16}));
  ico[6 + 16 + 1] = 32;  // the 256 px entry becomes 256 × 32
  EXPECT_EQ(tamanhos_ico(ico), (std::vector<int>{48, 16}));
  ico.resize(6 + 16 * 3 - 1);
  EXPECT_TRUE(tamanhos_ico(ico).empty());
  EXPECT_TRUE(tamanhos_ico(std::vector<std::uint8_t>{0, 0, 2, 0, 1, 0}).empty());
}

// The committed application icon gives the window a default icon at every size it carries
// as a bitmap (the 256 px image is PNG-compressed and is not a default-icon candidate).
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
