/*
 * Tests baixar_arquivo and baixar_arquivos against a loopback ServidorHttp, whose handler the
 * fixture routes by URL path to per-file scripts that also count attempts. Each test builds an
 * ArquivoPendente from its content (path, SHA-256, size, optional compressed size) and scripts the
 * server. It then checks the installed file, the .qv-download and .qv-part temporaries, the error
 * text, the attempt count and the ProgressoDownload byte counter. Gates and bounded polling hold a
 * later attempt at the server, so the disk can be inspected between attempts. The tests show three
 * attempts per file, pauses of two and then four pause units between them, and four files in
 * flight at once.
 */
#include "patcher/atualizacao/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "apoio/gzip_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"
#include "patcher/aplicacao/runtime.hpp"
#include "patcher/atualizacao/progresso.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/plataforma/arquivo.hpp"
#include "patcher/rede/cliente_http.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using teste::escrever_arquivo;
using teste::ler_arquivo;
namespace fs = std::filesystem;

// A gate the server's handlers wait on until the test opens it.
class Portao {
 public:
  void abrir() {
    std::lock_guard t(m_);
    // The flag is set under the mutex before notifying, so a waiter cannot miss the opening.
    aberto_ = true;
    cv_.notify_all();
  }
  void esperar() {
    std::unique_lock t(m_);
    // Bounded, so a failing test cannot hang the server forever.
    cv_.wait_for(t, 20s, [this] { return aberto_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool aberto_ = false;
};

// Waits (bounded) until `condicao` holds.
template <class F>
bool aguardar(F condicao, std::chrono::milliseconds limite = 10s) {
  // Polls every 2 ms and returns false once the limit has passed, so callers wrap it in
  // ASSERT_TRUE or EXPECT_TRUE.
  auto fim = std::chrono::steady_clock::now() + limite;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

ArquivoPendente pendente_de(std::string caminho, const std::string& conteudo,
                            std::optional<std::uint64_t> gz = {}) {
  // A gz value means the file is served compressed and is the compressed size; sha256 and size
  // always describe the uncompressed content.
  return ArquivoPendente{std::move(caminho), sha256_hex(conteudo), conteudo.size(), gz};
}

// One download run against a loopback server whose handler each test scripts per URL path.
class Download : public ::testing::Test {
 protected:
  using Roteirista = std::function<teste::Acao(const teste::Requisicao&, int tentativa)>;

  // Members are built in declaration order, so the mutex and maps exist before servidor_ can call
  // atender, and they are destroyed after it.
  Download()
      : servidor_([this](const teste::Requisicao& req) { return atender(req); }),
        cliente_(*http::Cliente::construir({.agente_usuario = "QuorvalineLauncher/1.0.3",
                                            .limite_conexao = 5s,
                                            .limite_leitura = 5s,
                                            .limite_total = {}})) {}

  // The script for the file at `pendente`'s URL; `tentativa` counts from 1.
  void servir(const ArquivoPendente& p, Roteirista roteiro) {
    std::lock_guard t(mutex_);
    // Files are addressed by content, so a test may serve the same URL anew.
    roteiros_[caminho_url(p)] = std::move(roteiro);
    // Resets the count, so attempts for a re-served URL start again at 1.
    contagem_[caminho_url(p)] = 0;
  }
  // Serves `corpo` with status 200 on every attempt.
  void servir_corpo(const ArquivoPendente& p, std::string corpo) {
    // The body is captured by value, so the script owns it after this call returns.
    servir(p, [corpo](const teste::Requisicao&, int) { return teste::Resposta{.corpo = corpo}; });
  }
  int tentativas(const ArquivoPendente& p) {
    std::lock_guard t(mutex_);
    // operator[] yields 0 for a path that was never requested.
    return contagem_[caminho_url(p)];
  }

  ContextoDownload contexto(std::chrono::milliseconds pausa = 1ms) {
    // The base URL is the server's /patch path; pausa is the unit the retry pauses are measured
    // in.
    return ContextoDownload{cliente_, servidor_.url("/patch").substr(0), pasta_cliente_, registro_, runtime_,
                            pausa};
  }

  // Gives the URL path the client requests for p, such as /patch/arquivos/<first two hex
  // digits>/<sha256>.bin, with .gz for compressed files.
  std::string caminho_url(const ArquivoPendente& p) { return url_do_arquivo("/patch", p); }

  teste::Acao atender(const teste::Requisicao& req) {
    Roteirista roteiro;
    int n = 0;
    {
      std::lock_guard t(mutex_);
      // Unknown paths get a 404 without touching any count.
      auto it = roteiros_.find(req.alvo);
      if (it == roteiros_.end()) return teste::Resposta{.status = 404};
      roteiro = it->second;
      // Counted under the lock, so the first attempt sees 1.
      n = ++contagem_[req.alvo];
    }
    // The script runs outside the lock, so one held at a Portao does not block requests for other
    // files.
    return roteiro(req, n);
  }

  teste::PastaTemporaria pasta_;
  fs::path pasta_cliente_ = pasta_ / "cliente";
  std::mutex mutex_;
  std::map<std::string, Roteirista> roteiros_;
  std::map<std::string, int> contagem_;
  teste::ServidorHttp servidor_;
  http::Cliente cliente_;
  Runtime runtime_;
  ProgressoDownload registro_;
};

TEST_F(Download, FalhaDe500SeguidaDeSucessoInstalaOArquivo) {
  const std::string conteudo(100'000, 'q');
  auto p = pendente_de("dados/mapa.bin", conteudo);
  servir(p, [&](const teste::Requisicao&, int n) {
    // Only the first attempt fails, so exactly one retry is needed.
    if (n == 1) return teste::Resposta{.status = 500, .corpo = "erro"};
    return teste::Resposta{.corpo = conteudo};
  });
  auto r = baixar_arquivo(p, contexto());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->first, "dados/mapa.bin");
  const auto destino = pasta_cliente_ / "dados/mapa.bin";
  EXPECT_EQ(ler_arquivo(destino), conteudo);
  auto meta = ler_metadados(destino);
  ASSERT_TRUE(meta);
  EXPECT_EQ(r->second.sha256, p.sha256);
  EXPECT_EQ(r->second.tamanho, conteudo.size());
  // The reported time comes from the installed file's metadata, converted by modificado_ms.
  EXPECT_EQ(r->second.modificado, modificado_ms(meta->intervalos_1601));
  EXPECT_EQ(tentativas(p), 2);
  // The counter holds the content's size, not the failed attempt's bytes plus the good ones.
  EXPECT_EQ(registro_.baixado.load(), conteudo.size());
  EXPECT_EQ(registro_.arquivo_atual(), "dados/mapa.bin");
  EXPECT_FALSE(fs::exists(com_sufixo(destino, ".qv-download")));
  // The request carries the run's user agent and nothing of its own.
  auto reqs = servidor_.requisicoes();
  ASSERT_EQ(reqs.size(), 2u);
  // The second request is the successful one.
  EXPECT_EQ(reqs[1].alvo, "/patch/arquivos/" + p.sha256.substr(0, 2) + "/" + p.sha256 + ".bin");
  EXPECT_EQ(reqs[1].cabecalho("user-agent"), "QuorvalineLauncher/1.0.3");
}

TEST_F(Download, RedirecionamentoSeguidoContaSoARespostaFinal) {
  auto p = pendente_de("redirecionado.bin", "conteudo final");
  servir(p, [](const teste::Requisicao& req, int) {
    // Points to another path on the same server, which is served directly.
    return teste::Resposta{.status = 302, .cabecalhos = {{"Location", req.origem + "/outro/lugar"}}};
  });
  {
    std::lock_guard t(mutex_);
    roteiros_["/outro/lugar"] = [](const teste::Requisicao&, int) {
      return teste::Resposta{.corpo = "conteudo final"};
    };
  }
  auto r = baixar_arquivo(p, contexto());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ler_arquivo(pasta_cliente_ / "redirecionado.bin"), "conteudo final");
  // The redirect is followed within one attempt; it is not counted as a retry.
  EXPECT_EQ(tentativas(p), 1);
}

TEST_F(Download, ArquivoCompactadoEVazioSaoInstalados) {
  const std::string conteudo = "conteúdo que vai comprimido " + std::string(50'000, 'z');
  const std::string gz = teste::gzip(conteudo);
  // The declared compressed size is exactly the length of the gzip body served.
  auto compactado = pendente_de("a/b/c/compactado.dat", conteudo, gz.size());
  auto vazio = pendente_de("vazio.txt", "");
  servir_corpo(compactado, gz);
  servir_corpo(vazio, "");
  auto r = baixar_arquivo(compactado, contexto());
  ASSERT_TRUE(r) << r.error();
  const auto destino = pasta_cliente_ / "a/b/c/compactado.dat";
  EXPECT_EQ(ler_arquivo(destino), conteudo);
  EXPECT_FALSE(fs::exists(com_sufixo(destino, ".qv-download")));
  EXPECT_FALSE(fs::exists(com_sufixo(destino, ".qv-part")));
  // Compressed files are requested with a .gz suffix.
  EXPECT_EQ(servidor_.requisicoes()[0].alvo.substr(servidor_.requisicoes()[0].alvo.size() - 3), ".gz");
  // Compressed bytes are what `baixado` counts.
  EXPECT_EQ(registro_.baixado.load(), gz.size());

  r = baixar_arquivo(vazio, contexto());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_regular_file(pasta_cliente_ / "vazio.txt"));
  EXPECT_EQ(fs::file_size(pasta_cliente_ / "vazio.txt"), 0u);
}

// Each failing case: the text of the attempt, and what the first attempt leaves on disk
// (seen while the second attempt's request is held at the server).
TEST_F(Download, CadaFalhaDaSeuTextoEDeixaODiscoComoEsperado) {
  const std::string conteudo(300'000, 'm');
  const std::string gz = teste::gzip(conteudo);
  // crc_errado flips the first CRC byte, so it decompresses fully but fails the checksum.
  std::string crc_errado = gz;
  crc_errado[crc_errado.size() - 8] ^= 1;
  const std::string outro = std::string(300'000, 'n');
  // A valid gzip stream of different content, so it unpacks cleanly but its hash does not match.
  const std::string gz_outro = teste::gzip(outro);
  // Expected state of a temporary file after the first failed attempt; qualquer skips the check.
  enum Estado { ausente, corpo_inteiro, vazio, parcial, conteudo_certo, qualquer };
  struct Caso {
    const char* nome;
    std::optional<std::uint64_t> gz;
    teste::Acao acao;
    std::string texto;
    // download describes the .qv-download file and parte the .qv-part file.
    Estado download, parte;
  } casos[] = {
      {"404", {}, teste::Resposta{.status = 404}, "HTTP 404 Not Found", ausente, ausente},
      {"304", {}, teste::Resposta{.status = 304}, "HTTP 304 Not Modified", ausente, ausente},
      {"599",
       {},
       teste::Resposta{.status = 599, .razao = "Estranho"},
       "HTTP 599 <unknown status code>",
       ausente,
       ausente},
      {"corpo interrompido",
       {},
       teste::Resposta{.corpo = conteudo.substr(0, 1000), .comprimento_declarado = conteudo.size()},
       "error decoding response body",
       parcial,
       ausente},
      {"hash errado",
       {},
       teste::Resposta{.corpo = std::string(conteudo.size(), 'x')},
       "o arquivo baixado não confere com o manifesto",
       corpo_inteiro,
       ausente},
      {"um byte a mais", gz.size() - 1, teste::Resposta{.corpo = gz}, "download incompleto", qualquer,
       ausente},
      {"um byte a menos", gz.size() + 1, teste::Resposta{.corpo = gz}, "download incompleto", corpo_inteiro,
       ausente},
      {"nao e gzip", 12, teste::Resposta{.corpo = "texto normal"},
       "arquivo compactado inválido (invalid gzip header)", corpo_inteiro, vazio},
      {"gzip vazio", 0, teste::Resposta{.corpo = ""}, "arquivo compactado inválido (unexpected end of file)",
       corpo_inteiro, vazio},
      {"crc errado", gz.size(), teste::Resposta{.corpo = crc_errado},
       "arquivo compactado inválido (corrupt gzip stream does not have a matching checksum)", corpo_inteiro,
       conteudo_certo},
      {"gzip de outro conteudo", gz_outro.size(), teste::Resposta{.corpo = gz_outro},
       "o arquivo baixado não confere com o manifesto", ausente, qualquer},
  };
  int i = 0;
  for (auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A distinct path per case keeps files and URLs from colliding.
    auto p = pendente_de("caso" + std::to_string(i++) + "/arquivo.bin", conteudo, caso.gz);
    Portao portao;
    std::atomic<int> chegou{0};
    teste::Acao primeira = caso.acao;
    // Later attempts return 404, and the second one first waits at the gate, so the first
    // attempt's leftovers can be inspected while it is held.
    servir(p, [&, primeira](const teste::Requisicao&, int n) -> teste::Acao {
      if (n == 1) return primeira;
      // Set before waiting, so the test knows the second attempt has reached the server.
      chegou = n;
      if (n == 2) portao.esperar();
      return teste::Resposta{.status = 404};
    });
    std::optional<ResultadoDownload> r;
    // Runs on its own thread because the call blocks through every retry.
    std::jthread t([&] { r = baixar_arquivo(p, contexto()); });
    // Once the second attempt has arrived, the first attempt's cleanup is done and the disk can be
    // inspected.
    ASSERT_TRUE(aguardar([&] { return chegou.load() == 2; }));
    const auto destino = pasta_cliente_ / p.caminho;
    auto conferir = [&](const fs::path& arquivo, Estado esperado, const std::string& corpo) {
      switch (esperado) {
        case ausente:
          EXPECT_FALSE(fs::exists(arquivo)) << arquivo;
          break;
        case corpo_inteiro:
          EXPECT_EQ(ler_arquivo(arquivo), corpo) << arquivo;
          break;
        case vazio:
          EXPECT_EQ(fs::file_size(arquivo), 0u) << arquivo;
          break;
        case parcial:
          EXPECT_LT(fs::file_size(arquivo), conteudo.size()) << arquivo;
          break;
        case conteudo_certo:
          EXPECT_EQ(ler_arquivo(arquivo), conteudo) << arquivo;
          break;
        case qualquer:
          break;
      }
    };
    const auto* resposta = std::get_if<teste::Resposta>(&caso.acao);
    // A full-body .qv-download must match the first response's body; a Roteiro case compares
    // against an empty text.
    conferir(com_sufixo(destino, ".qv-download"), caso.download, resposta ? resposta->corpo : "");
    conferir(com_sufixo(destino, ".qv-part"), caso.parte, "");
    // A failed attempt never installs the final file.
    EXPECT_FALSE(fs::exists(destino));
    // The failed attempt took its bytes back.
    EXPECT_EQ(registro_.baixado.load(), 0u);
    portao.abrir();
    t.join();
    // r holds a value, and that value is an error.
    ASSERT_TRUE(r && !*r);
    // The last attempt was a 404; the final text keeps only the last attempt's.
    EXPECT_EQ(r->error(), "Falha ao baixar " + p.caminho + ": HTTP 404 Not Found.");
    EXPECT_FALSE(fs::exists(com_sufixo(destino, ".qv-download")));
    EXPECT_FALSE(fs::exists(com_sufixo(destino, ".qv-part")));

    // The same failure on every attempt gives its own text in the final one.
    auto q = pendente_de("repetido" + std::to_string(i) + "/arquivo.bin", conteudo, caso.gz);
    // The same failure on every attempt, so the final text names it rather than a 404.
    servir(q, [primeira](const teste::Requisicao&, int) { return primeira; });
    auto final = baixar_arquivo(q, contexto());
    ASSERT_FALSE(final);
    EXPECT_EQ(final.error(), "Falha ao baixar " + q.caminho + ": " + caso.texto + ".");
    // Three attempts in all before giving up.
    EXPECT_EQ(tentativas(q), 3);
    EXPECT_EQ(registro_.baixado.load(), 0u);
  }
}

TEST_F(Download, CorpoSemFimParaNoTamanhoEsperado) {
  for (std::optional<std::uint64_t> gz :
       {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{5000}}) {
    // The path depends on gz, so the two runs use different URLs.
    auto p = pendente_de(gz ? "sem-fim.gz.bin" : "sem-fim.bin", std::string(5000, 'x'), gz);
    servir(p, [](const teste::Requisicao&, int) {
      // Declares an enormous length and sends an endless body, so only the expected size can end
      // the read.
      return teste::Roteiro{teste::bytes(teste::cabeca(200, {{"Content-Length", "100000000000"}})),
                            teste::corpo_sem_fim()};
    });
    auto r = baixar_arquivo(p, contexto());
    ASSERT_FALSE(r);
    // Plain, the 5000 bytes read do not match the hash; compressed, stopping at the compressed
    // size yields "download incompleto".
    EXPECT_EQ(r.error(), "Falha ao baixar " + p.caminho + ": " +
                             (gz ? "download incompleto" : "o arquivo baixado não confere com o manifesto") +
                             ".");
    // All bytes from the failed attempts were taken back.
    EXPECT_EQ(registro_.baixado.load(), 0u);
  }
}

TEST_F(Download, ComprimentoIlegivelFalhaNaCabecaSemCriarArquivo) {
  auto p = pendente_de("ilegivel.bin", "conteudo");
  servir(p, [](const teste::Requisicao&, int) {
    // The length does not fit in 64 bits, so the client fails on the head; the 9 phantom body
    // bytes are never awaited.
    return teste::Roteiro{teste::bytes(teste::cabeca(200, {{"Content-Length", "99999999999999999999999"}})),
                          teste::travar()};
  });
  auto r = baixar_arquivo(p, contexto());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Falha ao baixar ilegivel.bin: error sending request for url (" +
                           servidor_.url(caminho_url(p)) + ").");
  EXPECT_EQ(tentativas(p), 3);
  // No download file is created when the failure comes before any body.
  EXPECT_FALSE(fs::exists(pasta_cliente_ / "ilegivel.bin.qv-download"));
}

TEST_F(Download, BombaGzipNaoEncheODisco) {
  // 16 MiB of zeros in about 16 KiB; the manifest says the file has 1000 bytes.
  const std::string bomba = teste::gzip(std::string(16u << 20, '\0'));
  // The manifest declares 1000 bytes of content with the bomb's real compressed size.
  auto p = pendente_de("bomba.bin", std::string(1000, '\0'), bomba.size());
  Portao portao;
  std::atomic<int> chegou{0};
  servir(p, [&](const teste::Requisicao&, int n) -> teste::Acao {
    if (n == 1) return teste::Resposta{.corpo = bomba};
    chegou = n;
    portao.esperar();
    return teste::Resposta{.status = 404};
  });
  std::optional<ResultadoDownload> r;
  std::jthread t([&] { r = baixar_arquivo(p, contexto()); });
  ASSERT_TRUE(aguardar([&] { return chegou.load() == 2; }));
  // Checked while the retry is held: the part file stays at most one byte past the declared 1000.
  EXPECT_LE(fs::file_size(com_sufixo(pasta_cliente_ / "bomba.bin", ".qv-part")), 1001u);
  portao.abrir();
  t.join();
  ASSERT_TRUE(r && !*r);
}

TEST_F(Download, RenomeacaoBloqueadaPorPastaPedeParaFecharOJogo) {
  const std::string conteudo = "novo conteúdo";
  auto p = pendente_de("jogo.exe", conteudo);
  // A folder stands where the file must go, so replacing it fails with "Is a directory".
  escrever_arquivo(pasta_cliente_ / "jogo.exe" / "dentro.txt", "a pasta ocupa o lugar do arquivo");
  servir_corpo(p, conteudo);
  auto r = baixar_arquivo(p, contexto());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Falha ao baixar jogo.exe: não consegui trocar o arquivo (Is a directory (os error 21)). "
            "Feche o jogo e tente de novo.");
  // A failed rename is retried like any other failure.
  EXPECT_EQ(tentativas(p), 3);
  EXPECT_FALSE(fs::exists(pasta_cliente_ / "jogo.exe.qv-download"));
  // The folder and its contents are left untouched.
  EXPECT_EQ(ler_arquivo(pasta_cliente_ / "jogo.exe" / "dentro.txt"), "a pasta ocupa o lugar do arquivo");
}

TEST_F(Download, PastaQueNaoPodeSerCriadaFalhaAntesDoPedido) {
  // A plain file stands where a parent folder must be created.
  escrever_arquivo(pasta_cliente_ / "ocupado", "um arquivo onde devia haver uma pasta");
  auto p = pendente_de("ocupado/dentro/x.bin", "x");
  servir_corpo(p, "x");
  auto r = baixar_arquivo(p, contexto());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Falha ao baixar ocupado/dentro/x.bin: Não consegui criar a pasta: ", 0), 0u)
      << r.error();
  // The failure comes before any request is sent.
  EXPECT_EQ(tentativas(p), 0);
}

TEST_F(Download, BytesDeUmaTentativaFalhaSobemEDepoisVoltam) {
  const std::string conteudo(200'000, 'k');
  auto p = pendente_de("k.bin", conteudo);
  Portao portao;
  servir(p, [&](const teste::Requisicao&, int n) -> teste::Acao {
    if (n == 1) {
      // The first attempt declares the full length, sends 50 000 bytes, waits 300 ms and closes
      // the connection.
      return teste::Roteiro{
          teste::bytes(teste::cabeca(200, {{"Content-Length", std::to_string(conteudo.size())}})),
          teste::bytes(conteudo.substr(0, 50'000)), teste::pausa(300ms), teste::fechar()};
    }
    portao.esperar();
    return teste::Resposta{.corpo = conteudo};
  });
  std::optional<ResultadoDownload> r;
  std::jthread t([&] { r = baixar_arquivo(p, contexto()); });
  // The counter first rises by the partial bytes, then falls back to zero when the attempt fails.
  EXPECT_TRUE(aguardar([&] { return registro_.baixado.load() == 50'000u; }));
  EXPECT_TRUE(aguardar([&] { return registro_.baixado.load() == 0u; }));
  portao.abrir();
  t.join();
  ASSERT_TRUE(r && *r);
  // After success the counter holds the content's size once, with nothing left over from the
  // failed attempt.
  EXPECT_EQ(registro_.baixado.load(), conteudo.size());
}

TEST_F(Download, SeisArquivosEmQuatroVagasNaOrdemDaLista) {
  // The first file fails once and pauses; files 2 to 5 are held at the server. The fifth may
  // start only when one of the first four has ended, not during the first file's pause.
  std::vector<ArquivoPendente> lista;
  for (int i = 1; i <= 6; ++i)
    lista.push_back(pendente_de("f" + std::to_string(i), "conteudo " + std::to_string(i)));
  // Indexed from 1 to match the file numbers; index 0 is unused.
  Portao portao[7];
  std::atomic<bool> pediu[7] = {};
  for (int i = 1; i <= 6; ++i) {
    std::string corpo = "conteudo " + std::to_string(i);
    servir(lista[i - 1], [&, i, corpo](const teste::Requisicao&, int n) -> teste::Acao {
      pediu[i] = true;
      if (i == 1 && n == 1) return teste::Resposta{.status = 500};
      // Files 2 to 5 stay busy until their gates open, while files 1 and 6 answer at once.
      if (i >= 2 && i <= 5) portao[i].esperar();
      return teste::Resposta{.corpo = corpo};
    });
  }
  std::vector<ResultadoDownload> resultados;
  // With a 500 ms unit, file 1's first retry pause is 1 s.
  std::jthread t([&] { resultados = baixar_arquivos(lista, contexto(500ms)); });
  ASSERT_TRUE(aguardar([&] { return pediu[1] && pediu[2] && pediu[3] && pediu[4]; }));
  // File 1 pauses 1 s before its second attempt; it keeps its slot meanwhile.
  std::this_thread::sleep_for(100ms);
  // The first 100 ms fall inside file 1's pause, and file 5 has not been requested.
  EXPECT_FALSE(pediu[5]);
  EXPECT_EQ(tentativas(lista[0]), 1);
  // File 5 starts only after file 1's second attempt has run and ended.
  ASSERT_TRUE(aguardar([&] { return pediu[5].load(); }));
  EXPECT_EQ(tentativas(lista[0]), 2);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(pediu[6]);
  // Freeing file 3 frees the only slot file 6 can take.
  portao[3].abrir();
  ASSERT_TRUE(aguardar([&] { return pediu[6].load(); }));
  for (int i : {2, 4, 5}) portao[i].abrir();
  t.join();
  ASSERT_EQ(resultados.size(), 6u);
  for (auto& r : resultados) ASSERT_TRUE(r) << r.error();
  // Completion order, not list order.
  EXPECT_EQ(resultados[0]->first, "f1");
  // File 3 is second because its gate opened first.
  EXPECT_EQ(resultados[1]->first, "f3");
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(ler_arquivo(pasta_cliente_ / ("f" + std::to_string(i))), "conteudo " + std::to_string(i));
  }
}

TEST_F(Download, PausasReaisSaoDeDoisEQuatroSegundos) {
  auto p = pendente_de("ausente.bin", "x");
  std::mutex m;
  std::vector<std::chrono::steady_clock::time_point> chegadas;
  servir(p, [&](const teste::Requisicao&, int) {
    std::lock_guard t(m);
    chegadas.push_back(std::chrono::steady_clock::now());
    return teste::Resposta{.status = 404};
  });
  auto inicio = std::chrono::steady_clock::now();
  auto r = baixar_arquivo(p, contexto(1000ms));
  auto fim = std::chrono::steady_clock::now();
  ASSERT_FALSE(r);
  ASSERT_EQ(chegadas.size(), 3u);
  auto segundos = [](auto d) { return std::chrono::duration<double>(d).count(); };
  // With a 1000 ms unit, the pauses are 2 s and then 4 s, allowing 0.5 s either way.
  EXPECT_NEAR(segundos(chegadas[1] - chegadas[0]), 2.0, 0.5);
  EXPECT_NEAR(segundos(chegadas[2] - chegadas[1]), 4.0, 0.5);
  // No pause after the last attempt.
  EXPECT_LT(segundos(fim - chegadas[2]), 1.0);
  // The first attempt is sent without any pause.
  EXPECT_LT(segundos(chegadas[0] - inicio), 1.0);
}

}  // namespace
}  // namespace qv
