/*
 * Tests the embedded asset tables and how they are served. A TabelaAtivos maps exact keys to
 * Brotli-compressed files. procurar decompresses one file by key, and hashes lists the CSP sources
 * a page needs. servir_ativo maps a request path to a key through fallbacks and picks a MIME type
 * by extension. For pages it also extends the given policy with those hashes through
 * politica_com_hashes.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>

#include "apoio/pasta_temporaria.hpp"
#include "casca/nucleo/ativos.hpp"
#include "casca/nucleo/servir.hpp"

namespace qv::casca {
TabelaAtivos ATIVOS_DE_TESTE();
TabelaAtivos ARQUIVOS_EMBUTIDOS();
}  // namespace qv::casca

namespace {

using qv::casca::ATIVOS_DE_TESTE;

std::string texto(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Builds a CSP source: the SHA-256 of the text in Base64, quoted as 'sha256-…'. A 32-byte digest
// encodes to 44 characters, plus 9 for the prefix and closing quote, giving 53.
std::string fonte_sha256(const std::string& conteudo) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(conteudo.data(), conteudo.size(), digest, &n, EVP_sha256(), nullptr);
  // 64 bytes hold the 44 encoded characters and the NUL that EVP_EncodeBlock appends.
  unsigned char b64[64];
  const int m = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), m) + "'";
}

// The source copies of the fixture's files, compared against what the table decompresses.
const std::string DADOS = std::string(QV_DIR_DADOS) + "/casca/ui";

TEST(AtivosEmbutidos, ChavesSaoExatasComBarraInicial) {
  const auto tabela = ATIVOS_DE_TESTE();
  ASSERT_TRUE(tabela.procurar("/index.html"));
  EXPECT_EQ(texto(*tabela.procurar("/index.html")), qv::teste::ler_arquivo(DADOS + "/index.html"));
  EXPECT_EQ(texto(*tabela.procurar("/sub/index.html")), qv::teste::ler_arquivo(DADOS + "/sub/index.html"));
  // procurar matches keys exactly, with no slash added or trimmed and no case folding; the path
  // fallbacks belong to servir_ativo.
  for (const char* ausente :
       {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/", "", "/", "/nada.js"})
    EXPECT_FALSE(tabela.procurar(ausente)) << ausente;
}

TEST(AtivosEmbutidos, ListaCadaArquivoComprimidoUmaVez) {
  const auto tabela = ATIVOS_DE_TESTE();
  std::vector<std::string> chaves;
  for (const auto& e : tabela.entradas()) {
    chaves.emplace_back(e.chave);
    EXPECT_TRUE(qv::casca::descomprimir_brotli(e.comprimido)) << e.chave;
  }
  // Each file appears once, in this key order, and every stream decompresses whole.
  EXPECT_EQ(chaves, (std::vector<std::string>{"/app.js", "/index.html", "/inline.html", "/pagina.html",
                                              "/style.css", "/sub/index.html"}));
}

TEST(AtivosEmbutidos, StreamDanificadoValeComoAusente) {
  const auto tabela = ATIVOS_DE_TESTE();
  const auto& original = tabela.entradas()[0].comprimido;
  std::vector<std::uint8_t> truncado(original.begin(), original.end() - 1);
  EXPECT_FALSE(qv::casca::descomprimir_brotli(truncado));
  std::vector<std::uint8_t> com_sobra(original.begin(), original.end());
  com_sobra.push_back(0);
  // A stream one byte short and a stream with one extra byte both fail, so decoding must end
  // exactly at the input's end.
  EXPECT_FALSE(qv::casca::descomprimir_brotli(com_sobra));
  EXPECT_FALSE(qv::casca::descomprimir_brotli(std::vector<std::uint8_t>{0xff, 0xff, 0xff}));

  // A table whose start page stream is damaged answers nothing, even after the fallbacks.
  const qv::casca::ArquivoEmbutido arquivos[] = {{"/index.html", truncado}};
  const qv::casca::TabelaAtivos quebrada(arquivos, {}, {});
  // With the start page's stream undecodable, the '/' fallbacks lead back to that same key, so the
  // call yields nothing rather than another file.
  EXPECT_FALSE(quebrada.procurar("/index.html"));
  EXPECT_FALSE(qv::casca::servir_ativo(quebrada, "/", "default-src 'self'"));
}

TEST(AtivosEmbutidos, HashDeScriptValeParaTodaPaginaEOsInlineParaASua) {
  const auto tabela = ATIVOS_DE_TESTE();
  const auto app = texto(*tabela.procurar("/app.js"));
  const auto index = tabela.hashes("/index.html");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].tipo, qv::casca::TipoHash::script);
  // The index page carries one hash, that of the served app.js.
  EXPECT_EQ(index[0].texto, fonte_sha256(app));
  EXPECT_EQ(index[0].texto.size(), 53u);

  const auto inline_ = tabela.hashes("/inline.html");
  // inline.html carries three hashes; the one at index 0 is not checked here, index 1 is its
  // inline script and index 2 its inline style.
  ASSERT_EQ(inline_.size(), 3u);
  EXPECT_EQ(inline_[1].tipo, qv::casca::TipoHash::script);
  EXPECT_EQ(inline_[1].texto, fonte_sha256("var x = 1;"));
  EXPECT_EQ(inline_[2].tipo, qv::casca::TipoHash::estilo);
  EXPECT_EQ(inline_[2].texto, fonte_sha256("p{color:red}"));

  // A key that is no page still gets the one app.js script hash, which applies to every page.
  EXPECT_EQ(tabela.hashes("/nao-e-pagina").size(), 1u);
}

TEST(ServirAtivos, CaminhosCaemNasAlternativasEmOrdem) {
  const auto tabela = ATIVOS_DE_TESTE();
  const struct {
    const char* caminho;
    const char* chave;
  } casos[] = {
      {"/", "/index.html"},          {"", "/index.html"},         {"/index.html", "/index.html"},
      {"index.html", "/index.html"}, {"/app.js", "/app.js"},      {"/app.js/", "/app.js"},
      {"/pagina", "/pagina.html"},   {"/sub", "/sub/index.html"}, {"/sub/", "/sub/index.html"},
      {"/nada", "/index.html"},      {"/APP.JS", "/index.html"},  {"//app.js", "/index.html"},
      {"/a/b/c.png", "/index.html"},
  };
  // A path is served as the key it names exactly, with a trailing slash dropped, with .html added,
  // or as a folder's index.html. Any other path, such as one with different case or a doubled
  // slash, gets /index.html, so no path fails.
  for (const auto& c : casos) {
    const auto r = qv::casca::servir_ativo(tabela, c.caminho, "default-src 'self'");
    ASSERT_TRUE(r) << c.caminho;
    EXPECT_EQ(r->chave, c.chave) << c.caminho;
  }
}

TEST(ServirAtivos, TiposMimePelaExtensao) {
  const auto tabela = ATIVOS_DE_TESTE();
  // The MIME type comes from the file extension alone, and a name without an extension gets
  // application/octet-stream.
  EXPECT_EQ(qv::casca::servir_ativo(tabela, "/", "")->mime, "text/html");
  EXPECT_EQ(qv::casca::servir_ativo(tabela, "/app.js", "")->mime, "text/javascript");
  EXPECT_EQ(qv::casca::servir_ativo(tabela, "/style.css", "")->mime, "text/css");
  EXPECT_EQ(qv::casca::tipo_mime("/logo.png"), "image/png");
  EXPECT_EQ(qv::casca::tipo_mime("/semextensao"), "application/octet-stream");
}

TEST(ServirAtivos, PaginaLevaAPoliticaComOHashDoScriptServido) {
  const auto tabela = ATIVOS_DE_TESTE();
  const std::string politica = "default-src 'self'; connect-src ipc: x://y";
  const auto pagina = qv::casca::servir_ativo(tabela, "/", politica);
  const auto app = qv::casca::servir_ativo(tabela, "/app.js", politica);
  ASSERT_TRUE(pagina && app);
  // The given policy has no script-src, so "; script-src 'self' <hash>" is appended; assets that
  // are not pages get an empty policy.
  EXPECT_EQ(pagina->politica, politica + "; script-src 'self' " + fonte_sha256(texto(app->corpo)));
  EXPECT_TRUE(app->politica.empty());
}

TEST(ServirAtivos, HashesVaoParaAsDiretivasDoSeuTipo) {
  const std::string a = "'sha256-a'", b = "'sha256-b'";
  const qv::casca::FonteHash hashes[] = {{qv::casca::TipoHash::script, a}, {qv::casca::TipoHash::estilo, b}};
  const struct {
    const char* politica;
    std::string esperado;
  } casos[] = {
      {"default-src 'self'", "default-src 'self'; script-src 'self' " + a + "; style-src 'self' " + b},
      {"script-src 'none';style-src 'self' 'unsafe-inline'  ; img-src data:",
       "script-src 'none' " + a + "; style-src 'self' 'unsafe-inline' " + b + "; img-src data:"},
      {"", "script-src 'self' " + a + "; style-src 'self' " + b},
  };
  // Each hash joins the existing directive of its type, or a new directive with 'self' is added.
  // Messy spacing comes back as '; ' separators with trimmed sources, and an empty policy gets
  // only the new directives.
  for (const auto& c : casos)
    EXPECT_EQ(qv::casca::politica_com_hashes(c.politica, hashes), c.esperado) << c.politica;
  // Without hashes the policy comes back unchanged.
  EXPECT_EQ(qv::casca::politica_com_hashes("default-src 'self'", {}), "default-src 'self'");
}

}  // namespace

namespace {

// The launcher's own table, embedded from ui/.
TEST(ArquivosEmbutidos, CincoArquivosDaPaginaComOHashDoScriptServido) {
  const auto tabela = qv::casca::ARQUIVOS_EMBUTIDOS();
  std::vector<std::string> chaves;
  for (const auto& e : tabela.entradas()) chaves.emplace_back(e.chave);
  // The launcher's table holds five files, listed in key order.
  EXPECT_EQ(chaves,
            (std::vector<std::string>{"/app.js", "/fundo.png", "/index.html", "/logo.png", "/style.css"}));
  const auto hashes = tabela.hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);  // the script's, and nothing of the page's own
  EXPECT_EQ(hashes[0].tipo, qv::casca::TipoHash::script);
  const auto app = qv::casca::servir_ativo(tabela, "/app.js", "");
  ASSERT_TRUE(app);
  EXPECT_EQ(hashes[0].texto, fonte_sha256(texto(app->corpo)));
  const auto inicio = qv::casca::servir_ativo(tabela, "/", "default-src 'self'");
  ASSERT_TRUE(inicio);
  EXPECT_EQ(inicio->chave, "/index.html");
  // Served from '/', the start page gets the given policy extended by the one script hash.
  EXPECT_EQ(inicio->politica, "default-src 'self'; script-src 'self' " + std::string(hashes[0].texto));
}

}  // namespace
