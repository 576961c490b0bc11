#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::casca {

// An RGBA image: rows top to bottom of 4-byte pixels (red, green, blue, alpha).
struct ImagemRgba {
  std::vector<std::uint8_t> rgba;
  int largura = 0;
  int altura = 0;
};

// The icon size asked for: the system's large-icon size, or 32 when it reports 0 or less.
int tamanho_icone(int tamanho_sistema);

// Turns an icon's colour bitmap (32-bit pixels in blue, green, red, alpha order, top row
// first) into RGBA. When every alpha byte is 0 the transparency comes from the mask, read
// the same way: opaque where the mask pixel's first byte is 0, transparent otherwise.
std::vector<std::uint8_t> pixels_icone(std::vector<std::uint8_t> cor_bgra,
                                       std::span<const std::uint8_t> mascara_bgra);

// The sizes of the square images of an .ico file, in its directory's order; none for a file
// that is not one or whose directory is cut short.
std::vector<int> tamanhos_ico(std::span<const std::uint8_t> ico);

// The stored image of exactly `tamanho` × `tamanho` in an .ico file: a BMP image (header, colour
// and mask bitmaps) or a whole PNG file. Nothing for a missing size or a damaged file.
std::optional<std::span<const std::uint8_t>> imagem_ico(std::span<const std::uint8_t> ico, int tamanho);

// The default window icon from an .ico file: the image of exactly `tamanho` × `tamanho`, read
// as its colour and mask bitmaps. Nothing for a missing size, a monochrome or palette image,
// a compressed (PNG) image or a damaged file.
std::optional<ImagemRgba> icone_padrao(std::span<const std::uint8_t> ico, int tamanho);

}  // namespace qv::casca
