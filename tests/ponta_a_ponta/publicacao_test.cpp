// The publisher writes a tree that the launcher accepts: signed manifest, objects by content.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <zlib.h>

#include <memory>

#include "apoio/pasta_temporaria.hpp"
#include "patcher/base/base64.hpp"
#include "publicacao.hpp"

namespace fs = std::filesystem;
using qv::publicacao::Compressao;
using qv::teste::escrever_arquivo;
using qv::teste::ler_arquivo;
using qv::teste::PastaTemporaria;

namespace {

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string decodificar_base64(const std::string& texto) {
  auto bytes = qv::decodificar_base64(texto);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool assinatura_confere(const std::string& publica_b64, const std::string& mensagem,
                        const std::string& sig_b64) {
  const std::string publica = decodificar_base64(publica_b64);
  const std::string assinatura = decodificar_base64(sig_b64);
  EvpPkeyPtr chave(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(publica.data()), publica.size()),
      EVP_PKEY_free);
  EvpMdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!chave || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, chave.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.data()),
                          assinatura.size(), reinterpret_cast<const unsigned char*>(mensagem.data()),
                          mensagem.size()) == 1;
}

// One whole gzip member, or nullopt when it is not one.
std::optional<std::string> descomprimir(const std::string& gz) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  std::string saida;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int estado = Z_OK;
  while (estado == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    estado = inflate(&z, Z_NO_FLUSH);
    saida.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool inteiro = estado == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return inteiro ? std::optional(saida) : std::nullopt;
}

std::string aleatorio(std::size_t tamanho, unsigned semente) {
  std::string s(tamanho, '\0');
  std::uint32_t x = semente * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class Publicacao : public ::testing::Test {
 protected:
  void SetUp() override {
    auto publica = qv::publicacao::gerar_chave(pasta / "chave.pem");
    ASSERT_TRUE(publica) << publica.error();
    chave_publica = *publica;
    escrever_arquivo(origem() / "a/texto.txt", std::string(100000, 'q'));
    escrever_arquivo(origem() / "a/b/ruido.bin", aleatorio(70000, 1));
    escrever_arquivo(origem() / "B.exe", "executavel");
    escrever_arquivo(origem() / "vazio", "");
  }

  fs::path origem() const { return pasta / "origem"; }
  fs::path destino() const { return pasta / "arvore"; }

  qv::publicacao::Opcoes opcoes(Compressao compressao = Compressao::automatica) const {
    qv::publicacao::Opcoes o;
    o.origem = origem();
    o.destino = destino();
    o.chave_privada = pasta / "chave.pem";
    o.versao = "2.1";
    o.executavel = "B.exe";
    o.compressao = compressao;
    return o;
  }

  fs::path objeto(const qv::Entrada& e) const {
    return destino() / "arquivos" / e.sha256.substr(0, 2) / (e.sha256 + (e.gz ? ".gz" : ".bin"));
  }

  PastaTemporaria pasta;
  std::string chave_publica;
};

TEST_F(Publicacao, ManifestoCompactoOrdenadoEAssinado) {
  auto publicado = qv::publicacao::publicar(opcoes());
  ASSERT_TRUE(publicado) << publicado.error();
  const std::string manifesto = ler_arquivo(destino() / "manifest.json");
  EXPECT_EQ(manifesto, publicado->bytes_manifesto);
  // Byte order puts "B.exe" before "a/..."; only the compressible file carries gz.
  const auto& a = publicado->manifesto.arquivos;
  ASSERT_EQ(a.size(), 4u);
  const std::string esperado =
      "{\"versao\":\"2.1\",\"executavel\":\"B.exe\",\"arquivos\":{"
      "\"B.exe\":{\"sha256\":\"" +
      a.at("B.exe").sha256 +
      "\",\"tamanho\":10},"
      "\"a/b/ruido.bin\":{\"sha256\":\"" +
      a.at("a/b/ruido.bin").sha256 +
      "\",\"tamanho\":70000},"
      "\"a/texto.txt\":{\"sha256\":\"" +
      a.at("a/texto.txt").sha256 + "\",\"tamanho\":100000,\"gz\":" + std::to_string(*a.at("a/texto.txt").gz) +
      "},"
      "\"vazio\":{\"sha256\":\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\","
      "\"tamanho\":0}}}";
  EXPECT_EQ(manifesto, esperado);

  const std::string sig = ler_arquivo(destino() / "manifest.json.sig");
  ASSERT_EQ(sig.size(), 89u);
  EXPECT_EQ(sig.substr(86), "==\n");
  EXPECT_TRUE(assinatura_confere(chave_publica, manifesto, sig.substr(0, 88)));
  EXPECT_FALSE(assinatura_confere(chave_publica, manifesto + "\n", sig.substr(0, 88)));
  EXPECT_EQ(ler_arquivo(destino() / "noticias.json"), "[]");
}

TEST_F(Publicacao, ObjetosGuardamOConteudoPeloHash) {
  for (auto modo : {Compressao::automatica, Compressao::sempre, Compressao::nunca}) {
    fs::remove_all(destino());
    auto publicado = qv::publicacao::publicar(opcoes(modo));
    ASSERT_TRUE(publicado) << publicado.error();
    for (const auto& [caminho, entrada] : publicado->manifesto.arquivos) {
      SCOPED_TRACE(caminho);
      const std::string original = ler_arquivo(origem() / caminho);
      const std::string guardado = ler_arquivo(objeto(entrada));
      ASSERT_TRUE(fs::exists(objeto(entrada)));
      EXPECT_EQ(entrada.tamanho, original.size());
      if (entrada.gz) {
        EXPECT_EQ(*entrada.gz, guardado.size());
        EXPECT_EQ(descomprimir(guardado), original);
      } else {
        EXPECT_EQ(guardado, original);
      }
      EXPECT_EQ(entrada.gz.has_value(),
                modo == Compressao::sempre || (modo == Compressao::automatica && caminho == "a/texto.txt"));
    }
  }
}

TEST_F(Publicacao, NovaVersaoReaproveitaOsObjetosQueJaExistem) {
  ASSERT_TRUE(qv::publicacao::publicar(opcoes()));
  escrever_arquivo(origem() / "a/texto.txt", std::string(100000, 'r'));
  auto o = opcoes();
  o.versao = "2.2";
  escrever_arquivo(pasta / "noticias.json", R"([{"titulo":"Nova versão"}])");
  o.noticias = pasta / "noticias.json";
  auto publicado = qv::publicacao::publicar(o);
  ASSERT_TRUE(publicado) << publicado.error();
  EXPECT_EQ(publicado->objetos_novos, 1u);
  EXPECT_EQ(ler_arquivo(destino() / "noticias.json"), R"([{"titulo":"Nova versão"}])");
  // The previous version's objects stay for launchers that still hold the old manifest.
  std::size_t objetos = 0;
  for (const auto& e : fs::recursive_directory_iterator(destino() / "arquivos"))
    objetos += e.is_regular_file();
  EXPECT_EQ(objetos, 5u);
}

TEST_F(Publicacao, RecusaCaminhosQueOLauncherRecusaria) {
  struct Caso {
    std::string arquivo, executavel;
    std::string mostrado = "";  // the refused name as the text shows it, when not as it is
  };
  for (const Caso& caso : {Caso{"", "a\\b.exe"}, Caso{"", "C:/jogo.exe"}, Caso{"x:y.dat", "B.exe"},
                           Caso{"pasta\\nome", "B.exe"}, Caso{"", ""}, Caso{"g.bin.qv-download", "B.exe"},
                           Caso{"a/g.qv-part", "B.exe"}, Caso{"", std::string("B.exe\0x", 7)},
                           Caso{"", "B.exe.qv-part"}, Caso{"dados/a.bin.qv-download/x", "B.exe"},
                           Caso{"a.qv-part/b", "B.exe"}, Caso{"", "bin.qv-part/B.exe"},
                           // Names that are not UTF-8: the launcher's reader refuses the whole manifest.
                           Caso{"jogo\xE9.dat", "B.exe", "jogo\\xe9.dat"},                // Latin-1
                           Caso{"a/\xED\xA0\x80.bin", "B.exe", "a/\\xed\\xa0\\x80.bin"},  // U+D800 encoded
                           Caso{"..\xC0\xAFsegredo", "B.exe", "..\\xc0\\xafsegredo"},     // "/" in two bytes
                           Caso{"\xF4\x90\x80\x80", "B.exe", "\\xf4\\x90\\x80\\x80"},     // U+110000
                           Caso{"mapas/caf\xC3\xA9\xE9/x.bin", "B.exe", "mapas/caf\xC3\xA9\\xe9/x.bin"},
                           Caso{"", "Jogo\xE9.exe", "Jogo\\xe9.exe"}}) {
    SCOPED_TRACE(caso.arquivo + " | " + caso.executavel);
    PastaTemporaria outra;
    fs::copy(origem(), outra / "origem", fs::copy_options::recursive);
    if (!caso.arquivo.empty()) escrever_arquivo(outra / "origem" / caso.arquivo, "x");
    auto o = opcoes();
    o.origem = outra / "origem";
    o.destino = outra / "arvore";
    o.executavel = caso.executavel;
    auto publicado = qv::publicacao::publicar(o);
    ASSERT_FALSE(publicado);
    // The executable is checked first; every row with a good one brings a bad file.
    const std::string& recusado = caso.executavel == "B.exe" ? caso.arquivo : caso.executavel;
    EXPECT_EQ(publicado.error(),
              "Caminho que o launcher recusaria: " + (caso.mostrado.empty() ? recusado : caso.mostrado));
    // Refused before anything is written: not even an object.
    EXPECT_FALSE(fs::exists(outra / "arvore"));
  }
}

TEST_F(Publicacao, RecusaArvoresQueOLauncherNaoInstalariaOuNaoJogaria) {
  ASSERT_TRUE(qv::publicacao::publicar(opcoes()));
  // What a refused publication must leave as it was.
  const std::string publicada = qv::teste::retrato(destino());
  const std::string longo = "Nome de arquivo longo demais para o launcher (mais de 243 bytes): ";
  std::string acentos;  // 122 letters, 244 bytes: the bound is on bytes
  for (int i = 0; i < 122; ++i) acentos += "\xC3\xA9";
  struct Caso {
    const char* comportamento;
    std::string arquivo;  // added to the source, when not empty
    std::string versao, executavel, erro;
  };
  for (const Caso& caso : {
           Caso{"nome de 244 bytes", "a/" + std::string(244, 'n'), "2.2", "B.exe",
                longo + "a/" + std::string(244, 'n')},
           Caso{"nome de 255 bytes", std::string(255, 'n'), "2.2", "B.exe", longo + std::string(255, 'n')},
           Caso{"nome de 244 bytes em 122 letras", "a/" + acentos, "2.2", "B.exe", longo + "a/" + acentos},
           Caso{"versão vazia", "", "", "B.exe",
                "Versão vazia: o launcher daria o cliente por não instalado e nunca o deixaria jogar"},
           Caso{"executável fora da árvore", "", "2.2", "Ausente.exe",
                "O executável não é um arquivo da origem: Ausente.exe"},
           Caso{"executável que é uma pasta", "", "2.2", "a/b",
                "O executável não é um arquivo da origem: a/b"},
           Caso{"executável de 3000 bytes", "", "2.2", std::string(3000, 'e'),
                longo + std::string(3000, 'e')},
       }) {
    SCOPED_TRACE(caso.comportamento);
    PastaTemporaria outra;
    fs::copy(origem(), outra / "origem", fs::copy_options::recursive);
    if (!caso.arquivo.empty()) escrever_arquivo(outra / "origem" / caso.arquivo, "x");
    auto o = opcoes();
    o.origem = outra / "origem";
    o.versao = caso.versao;
    o.executavel = caso.executavel;
    // Over the published tree: it stays whole, with no new object.
    auto publicado = qv::publicacao::publicar(o);
    ASSERT_FALSE(publicado);
    EXPECT_EQ(publicado.error(), caso.erro);
    EXPECT_EQ(qv::teste::retrato(destino()), publicada);
    // Into a new tree: not even the tree is created.
    o.destino = outra / "arvore";
    EXPECT_EQ(qv::publicacao::publicar(o).error(), caso.erro);
    EXPECT_FALSE(fs::exists(o.destino));
  }
  // At the bound, a name is published (the launcher's install of such a name is tested end to end).
  escrever_arquivo(origem() / "a" / std::string(243, 'n'), "x");
  auto publicado = qv::publicacao::publicar(opcoes());
  ASSERT_TRUE(publicado) << publicado.error();
  EXPECT_TRUE(publicado->manifesto.arquivos.contains("a/" + std::string(243, 'n')));
}

TEST_F(Publicacao, NaoAssinaBytesQueOLauncherRecusaria) {
  const std::string hash(64, 'a');
  struct Caso {
    const char* comportamento;
    std::string manifesto, erro;
  };
  for (const Caso& caso : {
           Caso{"versão que não é UTF-8", "{\"versao\":\"2.2\xE9\",\"executavel\":\"B.exe\",\"arquivos\":{}}",
                "Manifesto inválido: invalid unicode code point at line 1 column 16"},
           Caso{"marca de ordem de bytes",
                "\xEF\xBB\xBF{\"versao\":\"1\",\"executavel\":\"B.exe\",\"arquivos\":{}}",
                "Manifesto inválido: expected value at line 1 column 1"},
           Caso{"sem executável", "{\"versao\":\"1\",\"arquivos\":{}}",
                "Manifesto inválido: missing field `executavel` at line 1 column 28"},
           Caso{"caminho que o launcher recusa",
                "{\"versao\":\"1\",\"executavel\":\"B.exe\",\"arquivos\":{\"C:/x\":{\"sha256\":\"" + hash +
                    "\",\"tamanho\":1}}}",
                "Caminho inválido no manifesto: C:/x"},
           Caso{"hash em maiúsculas",
                "{\"versao\":\"1\",\"executavel\":\"B.exe\",\"arquivos\":{\"x\":{\"sha256\":\"" +
                    std::string(64, 'A') + "\",\"tamanho\":1}}}",
                "Hash inválido no manifesto: x"},
       }) {
    SCOPED_TRACE(caso.comportamento);
    auto assinatura = qv::publicacao::assinar(pasta / "chave.pem", caso.manifesto);
    ASSERT_FALSE(assinatura);
    EXPECT_EQ(assinatura.error(), "O launcher recusaria este manifesto: " + caso.erro);
  }
  const std::string aceito = "{\"versao\":\"1\",\"executavel\":\"B.exe\",\"arquivos\":{\"x\":{\"sha256\":\"" +
                             hash + "\",\"tamanho\":1}}}";
  auto assinatura = qv::publicacao::assinar(pasta / "chave.pem", aceito);
  ASSERT_TRUE(assinatura) << assinatura.error();
  EXPECT_TRUE(assinatura_confere(chave_publica, aceito, assinatura->substr(0, 88)));
}

TEST_F(Publicacao, NaoAssinaUmManifestoQueOLauncherRecusariaEMantemOPublicado) {
  ASSERT_TRUE(qv::publicacao::publicar(opcoes()));
  const std::string manifesto = ler_arquivo(destino() / "manifest.json");
  const std::string assinatura = ler_arquivo(destino() / "manifest.json.sig");
  const std::string noticias = ler_arquivo(destino() / "noticias.json");
  escrever_arquivo(pasta / "noticias.json", R"([{"titulo":"Nova versão"}])");
  for (const std::string versao : {"2.2\xE9", "2.2\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(versao);
    auto o = opcoes();
    o.versao = versao;
    o.noticias = pasta / "noticias.json";
    auto publicado = qv::publicacao::publicar(o);
    ASSERT_FALSE(publicado);
    EXPECT_EQ(publicado.error(),
              "O launcher recusaria este manifesto: Manifesto inválido: invalid unicode code point at line 1 "
              "column " +
                  std::to_string(12 + versao.size()));
    // The tree still holds the last good version, whole and signed, and no temporary beside it.
    EXPECT_EQ(ler_arquivo(destino() / "manifest.json"), manifesto);
    EXPECT_EQ(ler_arquivo(destino() / "manifest.json.sig"), assinatura);
    EXPECT_EQ(ler_arquivo(destino() / "noticias.json"), noticias);
    auto lido = qv::verificar_manifesto(manifesto, assinatura, chave_publica + "\n");
    ASSERT_TRUE(lido) << lido.error();
    EXPECT_EQ(lido->versao, "2.1");
    for (const auto& e : fs::directory_iterator(destino())) EXPECT_NE(e.path().extension(), ".tmp");
    // Into a new tree, such a version leaves nothing at all.
    o.destino = pasta / "arvore-nova";
    EXPECT_EQ(qv::publicacao::publicar(o).error(), publicado.error());
    EXPECT_FALSE(fs::exists(o.destino));
  }
}

TEST_F(Publicacao, ChaveGeradaEPrivadaENaoESobrescrita) {
  struct stat info {};
  ASSERT_EQ(::stat((pasta / "chave.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(chave_publica.size(), 44u);
  EXPECT_EQ(decodificar_base64(chave_publica).size(), 32u);
  EXPECT_EQ(qv::publicacao::chave_publica(pasta / "chave.pem"), chave_publica);
  const std::string antes = ler_arquivo(pasta / "chave.pem");
  EXPECT_FALSE(qv::publicacao::gerar_chave(pasta / "chave.pem"));
  EXPECT_EQ(ler_arquivo(pasta / "chave.pem"), antes);
  escrever_arquivo(pasta / "nao-e-chave.pem", "-----BEGIN PRIVATE KEY-----\nxx\n-----END PRIVATE KEY-----\n");
  EXPECT_FALSE(qv::publicacao::chave_publica(pasta / "nao-e-chave.pem"));
  auto o = opcoes();
  o.chave_privada = pasta / "nao-e-chave.pem";
  EXPECT_FALSE(qv::publicacao::publicar(o));
  EXPECT_FALSE(fs::exists(destino()));
}

}  // namespace
