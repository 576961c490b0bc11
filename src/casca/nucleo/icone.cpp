/*
 * Builds the default window icon from an .ico file's bytes. `icone_padrao` chains three steps.
 * `imagem_ico` finds the directory entry of the exact square size and bounds-checks its offset and
 * length. `ler_dib` unpacks that BMP image's colour rows and 1-bit AND mask into top-down 32-bit
 * buffers. `pixels_icone` turns them into RGBA, taking alpha from the mask when the colour bitmap
 * has none. The little-endian readers index the span unchecked, so each caller checks lengths
 * first.
 */
#include "casca/nucleo/icone.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv::casca {

namespace {

// Little-endian: bytes 0x20, 0x00 read as 32.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t pos) { return b[pos] | (b[pos + 1] << 8); }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t pos) {
  return le16(b, pos) | (le16(b, pos + 2) << 16);
}

struct Bitmaps {
  std::vector<std::uint8_t> cor;      // 32-bit BGRA, top row first
  std::vector<std::uint8_t> mascara;  // the same, from the 1-bit AND mask
};

// Reads one BMP icon image (header, colour rows, AND mask rows, both bottom-up).
std::optional<Bitmaps> ler_dib(std::span<const std::uint8_t> dib, int tamanho) {
  if (dib.size() < 40 || le32(dib, 0) < 40) return std::nullopt;  // also refuses PNG images
  const auto largura = static_cast<std::int32_t>(le32(dib, 4));
  // The stored height covers the colour and mask rows together: a 32 × 32 image records 64.
  const auto altura_dupla = static_cast<std::int32_t>(le32(dib, 8));
  const auto bits = le16(dib, 14);
  const auto compressao = le32(dib, 16);
  if (largura != tamanho || altura_dupla != 2 * tamanho || compressao != 0) return std::nullopt;
  if (bits != 32 && bits != 24) return std::nullopt;  // monochrome and palette images give no icon
  const std::size_t n = static_cast<std::size_t>(tamanho);
  // Rows are padded to 4 bytes. At 32 pixels, a 24-bit colour row is (768 + 31) / 32 × 4 = 96
  // bytes and a 32-bit one 128. A mask row is 4 bytes for any width up to 32.
  const std::size_t passo_cor = (n * bits + 31) / 32 * 4;
  const std::size_t passo_mascara = (n + 31) / 32 * 4;
  // The colour rows are read directly after the header, whose size is its first field; the mask
  // follows the last colour row.
  const std::size_t inicio_cor = le32(dib, 0);
  const std::size_t inicio_mascara = inicio_cor + passo_cor * n;
  // This single bound covers every read in the loop, since all colour reads lie before the mask
  // and all mask reads before this end.
  if (inicio_mascara + passo_mascara * n > dib.size()) return std::nullopt;

  Bitmaps saida{std::vector<std::uint8_t>(n * n * 4), std::vector<std::uint8_t>(n * n * 4)};
  for (std::size_t y = 0; y < n; ++y) {
    const std::size_t linha = n - 1 - y;  // rows are stored bottom-up
    for (std::size_t x = 0; x < n; ++x) {
      std::uint8_t* cor = &saida.cor[(y * n + x) * 4];
      const std::uint8_t* fonte = &dib[inicio_cor + linha * passo_cor + x * (bits / 8)];
      std::memcpy(cor, fonte, bits / 8);
      // A 24-bit image gets alpha 0, so `pixels_icone` takes its transparency from the mask.
      if (bits == 24) cor[3] = 0;
      // The high bit is the leftmost pixel: x = 9 tests byte 1 with 0x40.
      const bool branco = dib[inicio_mascara + linha * passo_mascara + x / 8] & (0x80 >> (x % 8));
      std::uint8_t* m = &saida.mascara[(y * n + x) * 4];
      // A set mask bit becomes white, which `pixels_icone` treats as transparent.
      m[0] = m[1] = m[2] = branco ? 0xff : 0x00;
      m[3] = 0;
    }
  }
  return saida;
}

// The number of directory entries, none for a file that is not an .ico or is cut short in its
// directory.
std::size_t entradas_ico(std::span<const std::uint8_t> ico) {
  // Header fields are reserved 0 and type 1, followed by 16-byte entries after the 6-byte header:
  // three entries need 54 bytes.
  if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) return 0;
  const std::size_t quantos = le16(ico, 4);
  return ico.size() < 6 + 16 * quantos ? 0 : quantos;
}

// The width and height of directory entry `i` (a stored 0 means 256).
std::pair<int, int> lados_entrada(std::span<const std::uint8_t> ico, std::size_t i) {
  const std::size_t entrada = 6 + 16 * i;
  return {ico[entrada] == 0 ? 256 : ico[entrada], ico[entrada + 1] == 0 ? 256 : ico[entrada + 1]};
}

}  // namespace

int tamanho_icone(int tamanho_sistema) { return tamanho_sistema <= 0 ? 32 : tamanho_sistema; }

std::vector<std::uint8_t> pixels_icone(std::vector<std::uint8_t> pixels,
                                       std::span<const std::uint8_t> mascara) {
  const bool sem_alfa = [&] {
    for (std::size_t i = 3; i < pixels.size(); i += 4)
      if (pixels[i] != 0) return false;
    return true;
  }();
  if (sem_alfa) {
    // Only whole pixels present in both buffers are touched; any extra colour pixels keep alpha 0.
    const std::size_t comum = std::min(pixels.size(), mascara.size()) / 4 * 4;
    for (std::size_t i = 0; i < comum; i += 4) pixels[i + 3] = mascara[i] == 0 ? 0xff : 0x00;
  }
  // Swapping bytes 0 and 2 turns BGRA into RGBA for every pixel.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

std::vector<int> tamanhos_ico(std::span<const std::uint8_t> ico) {
  std::vector<int> tamanhos;
  for (std::size_t i = 0, quantos = entradas_ico(ico); i < quantos; ++i) {
    const auto [largura, altura] = lados_entrada(ico, i);
    if (largura == altura) tamanhos.push_back(largura);
  }
  return tamanhos;
}

std::optional<std::span<const std::uint8_t>> imagem_ico(std::span<const std::uint8_t> ico, int tamanho) {
  for (std::size_t i = 0, quantos = entradas_ico(ico); i < quantos; ++i) {
    const std::size_t entrada = 6 + 16 * i;
    // The first entry of the exact size wins; later entries of that size are never read.
    if (lados_entrada(ico, i) != std::pair{tamanho, tamanho}) continue;
    const std::size_t bytes = le32(ico, entrada + 8);
    const std::size_t posicao = le32(ico, entrada + 12);
    // Checked as a difference so that the sum cannot overflow: offset 100 with 50 bytes in a
    // 120-byte file fails, since 50 > 20.
    if (posicao > ico.size() || bytes > ico.size() - posicao) return std::nullopt;
    return ico.subspan(posicao, bytes);
  }
  return std::nullopt;
}

std::optional<ImagemRgba> icone_padrao(std::span<const std::uint8_t> ico, int tamanho) {
  const auto imagem = imagem_ico(ico, tamanho);
  if (!imagem) return std::nullopt;
  auto bitmaps = ler_dib(*imagem, tamanho);
  if (!bitmaps) return std::nullopt;
  return ImagemRgba{pixels_icone(std::move(bitmaps->cor), bitmaps->mascara), tamanho, tamanho};
}

}  // namespace qv::casca
