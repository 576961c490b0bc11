// Data for the benchmarks: trees of files of given sizes, curl's list of a tree's objects, and a
// still copy of an animated PNG.
//   qv_bench_gerar arvore PASTA N MIN MAX aleatorio|texto
//   qv_bench_gerar curl MANIFESTO URL PASTA_SAIDA > lista.txt
//   qv_bench_gerar png_parado ANIMADO.png SAIDA.png
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Streams `tamanho` bytes: xorshift noise (incompressible) or words from a small vocabulary
// with noisy numbers (gzip takes it to about a third).
void escrever(const fs::path& arquivo, std::uint64_t tamanho, std::uint64_t semente, bool texto) {
  fs::create_directories(arquivo.parent_path());
  std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
  std::vector<char> bloco(1 << 20);
  std::uint64_t x = semente * 0x9E3779B97F4A7C15ull + 1;
  static const std::string_view PALAVRAS[] = {
      "sprite ", "mapa ", "quest ", "item=", "npc ", "efeito;", "\n", "dano "};
  while (tamanho > 0) {
    const std::size_t n = std::min<std::uint64_t>(tamanho, bloco.size());
    std::size_t i = 0;
    while (i < n) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      if (!texto) {
        for (int b = 0; b < 8 && i < n; ++b) bloco[i++] = static_cast<char>(x >> (8 * b));
      } else {
        for (char c : PALAVRAS[x % 8]) {
          if (i < n) bloco[i++] = c;
        }
        for (int d = 0; d < 3 && i < n; ++d) bloco[i++] = static_cast<char>('0' + (x >> (8 + 4 * d)) % 10);
      }
    }
    saida.write(bloco.data(), static_cast<std::streamsize>(n));
    tamanho -= n;
  }
}

int arvore(const fs::path& pasta, std::uint64_t n, std::uint64_t minimo, std::uint64_t maximo, bool texto) {
  std::uint64_t x = 0x243F6A8885A308D3ull;
  for (std::uint64_t k = 0; k < n; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t tamanho = minimo + (maximo > minimo ? (x >> 11) % (maximo - minimo + 1) : 0);
    // 100 files per folder, two levels deep, as a game client spreads its data.
    const fs::path arquivo = pasta / ("p" + std::to_string(k / 1000)) / ("q" + std::to_string(k / 100 % 10)) /
                             ("arquivo" + std::to_string(k) + ".dat");
    escrever(arquivo, tamanho, k + 1, texto);
  }
  return 0;
}

int lista_curl(const fs::path& manifesto, const std::string& url, const fs::path& saida) {
  std::ifstream entrada(manifesto);
  const auto m = nlohmann::json::parse(entrada);
  for (const auto& [caminho, e] : m.at("arquivos").items()) {
    const std::string sha = e.at("sha256");
    const bool gz = e.contains("gz") && !e.at("gz").is_null();
    std::printf("url = \"%s/arquivos/%s/%s.%s\"\noutput = \"%s\"\n", url.c_str(), sha.substr(0, 2).c_str(),
                sha.c_str(), gz ? "gz" : "bin", (saida / caminho).c_str());
  }
  return 0;
}

std::uint32_t ler_u32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

int falha(const fs::path& arquivo, const char* motivo) {
  std::fprintf(stderr, "%s: %s\n", arquivo.c_str(), motivo);
  return 1;
}

// The animation's chunks are ancillary and the default image's IDAT stands on its own, so
// dropping acTL, fcTL and fdAT leaves a plain PNG with the first frame's pixels.
int png_parado(const fs::path& entrada, const fs::path& saida) {
  std::ifstream f(entrada, std::ios::binary);
  if (!f) return falha(entrada, "não foi possível ler");
  const std::vector<unsigned char> png{std::istreambuf_iterator<char>(f), {}};
  static constexpr unsigned char ASSINATURA[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(std::begin(ASSINATURA), std::end(ASSINATURA), png.begin()))
    return falha(entrada, "não é um PNG");

  std::vector<unsigned char> parado(png.begin(), png.begin() + 8);
  std::size_t quadros = 0, idat = 0, removidos = 0;
  bool quadro_antes_do_idat = false, fim = false;
  std::uint32_t largura = 0, altura = 0;
  for (std::size_t i = 8; !fim;) {
    if (png.size() - i < 12) return falha(entrada, "bloco cortado");
    const std::uint32_t n = ler_u32(&png[i]);
    if (n > png.size() - i - 12) return falha(entrada, "bloco cortado");
    const std::string tipo(png.begin() + i + 4, png.begin() + i + 8);
    if (crc32(0, &png[i + 4], n + 4) != ler_u32(&png[i + 8 + n])) return falha(entrada, "CRC errado");
    if ((i == 8) != (tipo == "IHDR")) return falha(entrada, "IHDR fora do lugar");
    if (tipo == "IHDR" && n == 13) largura = ler_u32(&png[i + 8]), altura = ler_u32(&png[i + 12]);
    if (tipo == "fcTL") {
      quadros += 1;
      quadro_antes_do_idat |= idat == 0;
    }
    idat += tipo == "IDAT";
    fim = tipo == "IEND";
    if (tipo == "acTL" || tipo == "fcTL" || tipo == "fdAT") {
      removidos += 1;
    } else {
      parado.insert(parado.end(), png.begin() + i, png.begin() + i + 12 + n);
    }
    i += 12 + n;
  }
  if (largura == 0 || altura == 0) return falha(entrada, "IHDR inválido");
  if (idat == 0) return falha(entrada, "sem IDAT");
  // Without an fcTL before it, the default image is not part of the animation.
  if (quadros > 0 && !quadro_antes_do_idat) return falha(entrada, "a imagem padrão não é o primeiro quadro");

  std::ofstream s(saida, std::ios::binary | std::ios::trunc);
  s.write(reinterpret_cast<const char*>(parado.data()), static_cast<std::streamsize>(parado.size()));
  if (!s.flush()) return falha(saida, "não foi possível gravar");
  std::printf("%s: %u x %u, o primeiro de %zu quadros (%zu blocos de animação removidos)\n", saida.c_str(),
              largura, altura, quadros, removidos);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view modo = argc > 1 ? argv[1] : "";
  if (modo == "arvore" && argc == 7) {
    return arvore(argv[2], std::stoull(argv[3]), std::stoull(argv[4]), std::stoull(argv[5]),
                  std::string_view(argv[6]) == "texto");
  }
  if (modo == "curl" && argc == 5) return lista_curl(argv[2], argv[3], argv[4]);
  if (modo == "png_parado" && argc == 4) return png_parado(argv[2], argv[3]);
  std::fputs(
      "uso: qv_bench_gerar arvore PASTA N MIN MAX aleatorio|texto\n"
      "     qv_bench_gerar curl MANIFESTO URL PASTA_SAIDA\n"
      "     qv_bench_gerar png_parado ANIMADO.png SAIDA.png\n",
      stderr);
  return 2;
}
