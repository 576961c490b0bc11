/*
 * Tests descompactar_e_conferir. It reads a gzip file at origem, writes the decompressed bytes to
 * destino, and returns the content's SHA-256 hex and size, or an error text. The fixture writes
 * the source file, then calls the function with an optional output limit, using the test gzip
 * helper to build members with optional header fields. Cases cover valid content, skipped header
 * fields, trailing data, and each kind of bad input with its exact message. They also cover what
 * the part file holds after each failure, operating-system errors and a decompression bomb.
 */
#include "patcher/atualizacao/descompactar.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "apoio/gzip_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "patcher/cripto/sha256.hpp"

namespace qv {
namespace {

using teste::escrever_arquivo;
using teste::gzip;
using teste::ler_arquivo;

// Seeded pseudo-random bytes compress poorly, so the gzip stream is about as large as the content
// and the same seed gives the same data.
std::string aleatorio(std::size_t tamanho, unsigned semente) {
  std::mt19937 gerador(semente);
  std::string s(tamanho, '\0');
  for (auto& c : s) c = static_cast<char>(gerador());
  return s;
}

class Descompactar : public ::testing::Test {
 protected:
  std::expected<ConteudoDescompactado, std::string> rodar(const std::string& fonte,
                                                          std::uint64_t limite = UINT64_MAX) {
    escrever_arquivo(origem, fonte);
    return descompactar_e_conferir(origem, destino, limite);
  }
  teste::PastaTemporaria pasta;
  std::filesystem::path origem = pasta / "mapa.bin.qv-download";
  std::filesystem::path destino = pasta / "mapa.bin.qv-part";
};

TEST_F(Descompactar, ConteudoValidoDaHashTamanhoEArquivo) {
  for (std::string conteudo :
       {std::string(), std::string("olá, mundo\n"), aleatorio(600'000, 1), std::string(1'000'000, 'a')}) {
    auto r = rodar(gzip(conteudo));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sha256, sha256_hex(conteudo));
    EXPECT_EQ(r->tamanho, conteudo.size());
    EXPECT_EQ(ler_arquivo(destino), conteudo);
  }
}

TEST_F(Descompactar, CamposOpcionaisDoCabecalhoSaoPulados) {
  // Sets name, comment, extra field and header CRC, all of which the decoder must step over.
  teste::CabecalhoGzip cabecalho{"mapa.bin", "um comentário", std::string("\x01\x02xy", 4), true};
  auto r = rodar(gzip("conteúdo", cabecalho));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sha256, sha256_hex("conteúdo"));
}

TEST_F(Descompactar, SoOPrimeiroMembroConta) {
  // A second gzip member or plain garbage after the first member is ignored; 8 is the length of
  // "primeiro".
  for (std::string resto : {gzip("segundo membro"), std::string("lixo depois do fim")}) {
    auto r = rodar(gzip("primeiro") + resto);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->tamanho, 8u);
    EXPECT_EQ(ler_arquivo(destino), "primeiro");
  }
}

TEST_F(Descompactar, FonteDefeituosaDaOTextoDoCaso) {
  const std::string bom = gzip(aleatorio(100'000, 2));
  std::string crc_trocado = bom;
  // The gzip trailer is CRC-32 then uncompressed size, four bytes each, so size-8 is the CRC's
  // first byte and size-4 the size's.
  crc_trocado[crc_trocado.size() - 8] ^= 0x01;
  std::string tamanho_trocado = bom;
  tamanho_trocado[tamanho_trocado.size() - 4] ^= 0x01;
  std::string metodo_errado = bom;
  // Byte 2 of a gzip header is the compression method, and only 8 (deflate) is defined.
  metodo_errado[2] = 7;
  std::string flag_reservada = bom;
  // Byte 3 is the flag byte; 0x20 is one of its reserved bits.
  flag_reservada[3] = 0x20;
  std::string hcrc_errado = gzip("x", {"nome", "", "", true});
  hcrc_errado[10 + 5] ^= 0x01;  // first byte of the header CRC, after "nome\0"
  // Overwrites the first four bytes of deflate data that follow the fixed 10-byte header.
  std::string deflate_corrompido = bom.substr(0, 10) + std::string("\xff\xff\xff\xff", 4) + bom.substr(14);

  struct Caso {
    const char* nome;
    std::string fonte;
    const char* erro;
  } casos[] = {
      {"vazio", "", "unexpected end of file"},
      {"cabecalho cortado", bom.substr(0, 7), "unexpected end of file"},
      {"nome sem fim", gzip("x", {"nome-longo", "", "", false}).substr(0, 14), "unexpected end of file"},
      {"texto puro", "isto não é gzip, é texto", "invalid gzip header"},
      {"metodo", metodo_errado, "invalid gzip header"},
      {"flag reservada", flag_reservada, "invalid gzip header"},
      {"crc do cabecalho", hcrc_errado, "corrupt gzip stream does not have a matching checksum"},
      {"deflate corrompido", deflate_corrompido, "corrupt deflate stream"},
      {"cortado nos dados", bom.substr(0, bom.size() / 2), "incomplete deflate stream"},
      {"cortado no trailer", bom.substr(0, bom.size() - 3), "unexpected end of file"},
      {"crc trocado", crc_trocado, "corrupt gzip stream does not have a matching checksum"},
      {"tamanho trocado", tamanho_trocado, "corrupt gzip stream does not have a matching checksum"},
  };
  // Each case must fail with exactly its message, and must still leave destino created.
  for (const auto& caso : casos) {
    // Removing destino first proves each call created it again.
    std::filesystem::remove(destino);
    auto r = rodar(caso.fonte);
    ASSERT_FALSE(r) << caso.nome;
    EXPECT_EQ(r.error(), caso.erro) << caso.nome;
    EXPECT_TRUE(std::filesystem::exists(destino)) << caso.nome;
  }
}

TEST_F(Descompactar, ErroNoCabecalhoDeixaAParteVazia) {
  // Stale content from an earlier attempt is truncated even when the header itself is bad.
  escrever_arquivo(destino, "conteúdo antigo de uma tentativa anterior");
  auto r = rodar("texto puro");
  ASSERT_FALSE(r);
  EXPECT_EQ(ler_arquivo(destino), "");
}

TEST_F(Descompactar, CrcTrocadoDepoisDeEscreverTudo) {
  std::string conteudo = aleatorio(700'000, 3);
  std::string fonte = gzip(conteudo);
  fonte[fonte.size() - 8] ^= 0x01;
  auto r = rodar(fonte);
  ASSERT_FALSE(r);
  // The CRC is checked only at the end, so by then the whole content is already in the part file.
  EXPECT_EQ(ler_arquivo(destino), conteudo);
}

TEST_F(Descompactar, ParteAntigaMaiorEEsvaziada) {
  // A longer old part file is truncated, not overwritten in place, so no old tail remains.
  escrever_arquivo(destino, std::string(10'000, 'z'));
  auto r = rodar(gzip("curto"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ler_arquivo(destino), "curto");
}

TEST_F(Descompactar, ArquivosInacessiveisDaoOErroDoSistema) {
  auto r = descompactar_e_conferir(pasta / "nao-existe", destino);
  ASSERT_FALSE(r);
  // OS errors come as the system text plus "(os error N)"; destino is not created when the source
  // cannot be opened.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(destino));

  escrever_arquivo(origem, gzip("x"));
  // Here the source is fine but the destination's folder is missing.
  r = descompactar_e_conferir(origem, pasta / "sem-pasta" / "x.qv-part");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(Descompactar, BombaParaLogoDepoisDoLimite) {
  // 64 MiB of zeros packs into about 64 KiB; with a 1000-byte limit the part file must stay tiny.
  auto r = rodar(gzip(std::string(64u << 20, '\0')), 1000);
  ASSERT_TRUE(r) << r.error();
  // The reported size goes past the limit while the file stays at most one byte beyond it.
  EXPECT_GT(r->tamanho, 1000u);
  EXPECT_LE(std::filesystem::file_size(destino), 1001u);
  // At the limit itself the content is whole and correct.
  r = rodar(gzip(std::string(1000, 'b')), 1000);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->tamanho, 1000u);
  EXPECT_EQ(r->sha256, sha256_hex(std::string(1000, 'b')));
}

}  // namespace
}  // namespace qv
