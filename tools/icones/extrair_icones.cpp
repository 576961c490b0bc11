// Build step: writes the images of the application's .ico file in the icon theme's layout, the
// Linux form of the executable's icon group.
//
//   qv_extrair_icones ICO PASTA NOME
//
// gives PASTA/<n>x<n>/apps/NOME.png for every square image of the file, and fails when it has
// none or one cannot be read. A PNG image is written as stored; a BMP image as the window icon
// reads it (its own alpha, or its mask where every alpha byte is 0), in one deterministic PNG
// encoding.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "casca/nucleo/icone.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t ASSINATURA_PNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::vector<std::uint8_t> ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("não consegui ler " + p.string());
  return {std::istreambuf_iterator<char>(f), {}};
}

void gravar(const fs::path& p, std::span<const std::uint8_t> dados) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(dados.data()), static_cast<std::streamsize>(dados.size()));
  if (!f.flush()) throw std::runtime_error("não consegui gravar " + p.string());
}

void be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int deslocamento = 24; deslocamento >= 0; deslocamento -= 8) v.push_back((x >> deslocamento) & 0xff);
}

std::uint32_t ler_be32(std::span<const std::uint8_t> b, std::size_t pos) {
  return std::uint32_t{b[pos]} << 24 | std::uint32_t{b[pos + 1]} << 16 | std::uint32_t{b[pos + 2]} << 8 |
         b[pos + 3];
}

void bloco(std::vector<std::uint8_t>& png, const char tipo[4], std::span<const std::uint8_t> dados) {
  be32(png, static_cast<std::uint32_t>(dados.size()));
  const std::size_t inicio = png.size();
  png.insert(png.end(), tipo, tipo + 4);
  png.insert(png.end(), dados.begin(), dados.end());
  be32(png,
       static_cast<std::uint32_t>(crc32(0, png.data() + inicio, static_cast<uInt>(png.size() - inicio))));
}

// 8-bit RGBA, no filter, zlib at level 9: the same pixels give the same bytes.
std::vector<std::uint8_t> png_rgba(const qv::casca::ImagemRgba& imagem) {
  const auto largura = static_cast<std::size_t>(imagem.largura);
  std::vector<std::uint8_t> linhas;
  for (std::size_t y = 0; y < static_cast<std::size_t>(imagem.altura); ++y) {
    linhas.push_back(0);
    const auto* linha = imagem.rgba.data() + y * largura * 4;
    linhas.insert(linhas.end(), linha, linha + largura * 4);
  }
  uLongf tamanho = compressBound(static_cast<uLong>(linhas.size()));
  std::vector<std::uint8_t> comprimido(tamanho);
  if (compress2(comprimido.data(), &tamanho, linhas.data(), static_cast<uLong>(linhas.size()), 9) != Z_OK)
    throw std::runtime_error("falha ao comprimir");
  comprimido.resize(tamanho);

  std::vector<std::uint8_t> png(std::begin(ASSINATURA_PNG), std::end(ASSINATURA_PNG));
  std::vector<std::uint8_t> cabecalho;
  be32(cabecalho, static_cast<std::uint32_t>(imagem.largura));
  be32(cabecalho, static_cast<std::uint32_t>(imagem.altura));
  cabecalho.insert(cabecalho.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  bloco(png, "IHDR", cabecalho);
  bloco(png, "IDAT", comprimido);
  bloco(png, "IEND", {});
  return png;
}

// The n × n image of the .ico file as a PNG file.
std::vector<std::uint8_t> png_do_tamanho(std::span<const std::uint8_t> ico, int n) {
  const auto imagem = qv::casca::imagem_ico(ico, n);
  if (!imagem) throw std::runtime_error("o ícone não tem a imagem de " + std::to_string(n) + " pixels");
  if (imagem->size() >= 24 && std::memcmp(imagem->data(), ASSINATURA_PNG, 8) == 0) {
    // The directory's size and the image's own header must agree.
    if (ler_be32(*imagem, 16) != static_cast<std::uint32_t>(n) ||
        ler_be32(*imagem, 20) != static_cast<std::uint32_t>(n))
      throw std::runtime_error("a imagem PNG de " + std::to_string(n) + " pixels tem outro tamanho");
    return {imagem->begin(), imagem->end()};
  }
  const auto rgba = qv::casca::icone_padrao(ico, n);
  if (!rgba) throw std::runtime_error("a imagem de " + std::to_string(n) + " pixels não pôde ser lida");
  return png_rgba(*rgba);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: qv_extrair_icones ICO PASTA NOME\n");
    return 2;
  }
  try {
    const auto ico = ler(argv[1]);
    const fs::path pasta = argv[2];
    const std::string nome = argv[3];
    const auto tamanhos = qv::casca::tamanhos_ico(ico);
    if (tamanhos.empty()) throw std::runtime_error(std::string(argv[1]) + " não é um ícone com imagens");
    for (const int n : tamanhos) {
      const std::string lado = std::to_string(n);
      gravar(pasta / (lado + "x" + lado) / "apps" / (nome + ".png"), png_do_tamanho(ico, n));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_extrair_icones: %s\n", e.what());
    return 1;
  }
  return 0;
}
