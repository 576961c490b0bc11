/*
 * End-to-end tests of the launcher's self-update. qv::updater_build turns the settings into an
 * updater. qv::updater_check asks the feed addresses in order and returns an offer. The offer is
 * then downloaded and verified against the minisign key. qv::atualizar_launcher runs the whole
 * chain: a progress event per piece, a temporary folder under TMPDIR, the exit clean-up and the
 * start of the installer. The fixture serves routes from a local HTTP server, read from a
 * mutex-guarded map that tests can replace mid-test. Progress payloads recorded by the application
 * are compared with evento(). Tests that must end or restart the launcher respawn this same test
 * program with a gtest filter that selects a child-only test.
 */
#include "patcher/autoatualizacao/atualizar_launcher.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/certificado_teste.hpp"
#include "apoio/minisign_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"
#include "patcher/atualizacao/progresso.hpp"
#include "patcher/autoatualizacao/minisign.hpp"
#include "patcher/autoatualizacao/updater.hpp"

namespace {

// Declared so the child processes can inherit this process's environment.
extern "C" char** environ;

namespace t = qv::teste;
using namespace std::chrono_literals;

// Feed path on the local server; it is also the key of the feed's route.
const std::string CAMINHO_FEED = "/patch/launcher/latest.json";
// Prefix given to installers in the tests that must pass the format check and reach the temporary
// folder.
const std::string MSI = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Supplies the updater settings to the code under test and counts the calls to the exit clean-up.
class AplicacaoUpdater : public t::AplicacaoGravadora {
 public:
  qv::ConfiguracaoUpdater config;
  std::atomic<int> limpezas{0};
  const qv::ConfiguracaoUpdater* configuracao_updater() const override { return &config; }
  void limpeza_saida() override { ++limpezas; }
};

// Expected progress payload for the launcher phase, with speed 0. The first event of a download is
// evento(0, 0, version), with the version in the file slot; later ones carry only the counts.
std::string evento(std::uint64_t feito, std::uint64_t total, std::string arquivo = "") {
  return qv::json_progresso(
      {.fase = "launcher", .feito = feito, .total = total, .arquivo = arquivo, .velocidade = 0});
}

// A port of 127.0.0.1 on which nothing listens.
std::string url_recusada() {
  // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads it back and
  // close leaves nothing listening on it.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), n);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/feed.json";
}

// The given variables come first, then the filter, then the parent's environment minus GTEST_,
// TMPDIR and QV_TESTE_ entries. This way the parent's filter and temporary folder cannot override
// the child's. envp points into ambiente, which outlives the spawn. Returns -1 if the spawn fails.
pid_t iniciar_filho(const std::string& filtro, std::vector<std::string> ambiente) {
  ambiente.push_back("GTEST_FILTER=" + filtro);
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("GTEST_") && !v.starts_with("TMPDIR=") && !v.starts_with("QV_TESTE_"))
      ambiente.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : ambiente) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string programa = t::AplicacaoGravadora().caminho_executavel().value().string();
  // No arguments, as the launcher starts; gtest takes its filter from the environment.
  char* argv[] = {programa.data(), nullptr};
  pid_t filho = 0;
  if (posix_spawn(&filho, programa.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return filho;
}

int esperar_filho(pid_t filho) {
  int status = 0;
  // Returns -1 if waitpid fails or the child did not exit normally, for example after a signal, so
  // a crash never looks like a status code.
  if (::waitpid(filho, &status, 0) != filho || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The order of the members matters. The temporary folder exists before TMPDIR points at it, and
// the mutex and route map are built before the server whose handler reads them, and destroyed
// after it.
class Autoatualizacao : public ::testing::Test {
 protected:
  t::ChaveMinisignTeste chave;
  t::PastaTemporaria temporaria;
  t::VariavelAmbiente tmpdir{"TMPDIR", temporaria.caminho().c_str()};
  std::mutex mutex;
  std::map<std::string, t::Acao> rotas;  // guarded by mutex
  // Targets without a route get 404. The action is copied out while the lock is held, so a later
  // rota() cannot change a reply that is already being sent.
  t::ServidorHttp servidor{[this](const t::Requisicao& r) -> t::Acao {
    std::lock_guard trava(mutex);
    const auto it = rotas.find(r.alvo);
    return it == rotas.end() ? t::Acao{t::Resposta{.status = 404}} : it->second;
  }};
  std::shared_ptr<AplicacaoUpdater> app = std::make_shared<AplicacaoUpdater>();

  // The local server speaks plain HTTP, so the insecure-transport switch must be on for its
  // address to be accepted.
  void SetUp() override {
    app->config.endpoints = {servidor.url(CAMINHO_FEED)};
    app->config.pubkey = chave.pubkey();
    app->config.transporte_inseguro = true;
  }

  void rota(const std::string& caminho, t::Acao acao) {
    std::lock_guard trava(mutex);
    rotas.insert_or_assign(caminho, std::move(acao));
  }

  // The updater of the next call; an offer refers to it, so it lives in the fixture.
  std::optional<qv::Updater> updater;

  // Rebuilds from the current app->config on every call, so changes a test makes to the settings
  // take effect on the next call. The clean-up callback forwards to the application, which counts
  // it. emplace replaces the previous updater.
  qv::Updater& construir() {
    auto u = qv::updater_build(app->config, *app, [this] { app->limpeza_saida(); });
    EXPECT_TRUE(u) << (u ? "" : u.error().mensagem);
    // Short limits, so a silent server fails the test quickly instead of hanging it.
    u->opcoes_http.limite_conexao = 2s;
    u->opcoes_http.limite_leitura = 1s;
    return updater.emplace(std::move(*u));
  }

  // Feed with one windows-x86_64 platform entry pointing at the given path of the local server.
  std::string feed(std::string_view versao, std::string_view caminho, std::string_view assinatura) {
    return std::string(R"({"version":")") + std::string(versao) +
           R"(","notes":"n","pub_date":"2025-06-01T12:00:00Z","platforms":{"windows-x86_64":{"url":")" +
           servidor.url(caminho) + R"(","signature":")" + std::string(assinatura) + R"("}}})";
  }

  // Serves a feed offering `versao` and the installer `bytes` signed for it.
  void publicar(std::string_view versao, const std::string& bytes, t::Resposta instalador = {},
                std::string comentario = "") {
    // The default trusted comment names the same version the feed announces, so the version check
    // passes unless a test passes its own comment.
    if (comentario.empty())
      comentario = "timestamp:1765780000\tfile:instalador\tversion:" + std::string(versao);
    // Signed in the prehashed form over exactly the bytes served as the installer.
    const auto assinatura = chave.assinar(bytes, true, comentario);
    rota(CAMINHO_FEED, t::Resposta{.corpo = feed(versao, "/instalador.exe", assinatura.base64())});
    instalador.corpo = bytes;
    rota("/instalador.exe", instalador);
  }

  // Counts every request made to the target since the server started; tests compare it with a
  // count taken earlier.
  std::size_t pedidos(std::string_view alvo) {
    std::size_t n = 0;
    for (const auto& r : servidor.requisicoes()) n += r.alvo == alvo;
    return n;
  }
};

TEST_F(Autoatualizacao, NadaMaisNovoResponde_false_SemEvento) {
  // With the current version 1.0.3, the same version, an older one, its pre-release and a
  // v-prefixed copy are all not newer. The check answers false, downloads nothing and emits no
  // event.
  for (const char* versao : {"1.0.3", "1.0.2", "1.0.3-rc.1", "v1.0.3", "0.9.9+5"}) {
    publicar(versao, "MZ instalador");
    auto r = qv::atualizar_launcher(*app, construir());
    ASSERT_TRUE(r) << versao << ": " << r.error();
    EXPECT_FALSE(*r);
  }
  // 204 ends the check at once: the next address is not asked.
  rota(CAMINHO_FEED, t::Resposta{.status = 204});
  app->config.endpoints.push_back(servidor.url("/segundo.json"));
  auto r = qv::atualizar_launcher(*app, construir());
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
  EXPECT_EQ(pedidos("/segundo.json"), 0u);
  EXPECT_EQ(pedidos("/instalador.exe"), 0u);
  EXPECT_TRUE(app->payloads("progresso").empty());
}

TEST_F(Autoatualizacao, VersoesMaisNovasSaoOferecidasComOTextoSemV) {
  // Newer versions are offered with their leading "v"s removed. 1.0.3+1 counts as newer than
  // 1.0.3.
  const std::pair<const char*, const char*> casos[] = {
      {"1.0.4", "1.0.4"},     {"1.1.0", "1.1.0"},  {"1.0.4-beta.1", "1.0.4-beta.1"},
      {"1.0.3+1", "1.0.3+1"}, {"v1.1.0", "1.1.0"}, {"vv1.1.0", "1.1.0"},
  };
  for (const auto& [anunciada, oferecida] : casos) {
    publicar(anunciada, "MZ instalador");
    auto r = qv::updater_check(construir());
    ASSERT_TRUE(r) << anunciada << ": " << r.error().mensagem;
    ASSERT_TRUE(*r) << anunciada;
    EXPECT_EQ((*r)->versao.texto(), oferecida);
    EXPECT_EQ((*r)->versao_atual, "1.0.3");
    EXPECT_EQ((*r)->url, servidor.url("/instalador.exe"));
    EXPECT_EQ((*r)->notas, "n");
    EXPECT_EQ((*r)->data, "2025-06-01T12:00:00Z");
    EXPECT_TRUE((*r)->documento.starts_with(R"({"version":")"));
  }
  // Allowed downgrades offer any other version, and only another one.
  app->config.permitir_rebaixamento = true;
  publicar("1.0.2", "MZ");
  const auto mais_velha = qv::updater_check(construir());
  ASSERT_TRUE(mais_velha && *mais_velha);
  EXPECT_EQ((*mais_velha)->versao.texto(), "1.0.2");
  publicar("1.0.3", "MZ");
  const auto a_mesma = qv::updater_check(construir());
  ASSERT_TRUE(a_mesma);
  EXPECT_FALSE(*a_mesma);
}

TEST_F(Autoatualizacao, EscolheAPlataformaNaOrdemDasChaves) {
  const std::string entrada_nsis = R"({"url":"http://127.0.0.1/nsis.exe","signature":"bnNpcw=="})";
  const std::string entrada_simples = R"({"url":"http://127.0.0.1/simples.exe","signature":"c2ltcGxlcw=="})";
  // The nsis entry is chosen even when it comes second in the object, and a platform entry wins
  // over top-level url and signature. Keys are matched with their case ("Windows-x86_64" is not
  // found). A missing platform is an error even when the version is not newer.
  const struct {
    std::string versao;
    std::string plataformas;
    std::string resto;
    std::string url;  // empty: the fallback-platforms text
  } casos[] = {
      {"1.1.0", R"({"windows-x86_64":)" + entrada_simples + R"(,"windows-x86_64-nsis":)" + entrada_nsis + "}",
       "", "http://127.0.0.1/nsis.exe"},
      {"1.1.0", R"({"windows-x86_64":)" + entrada_simples + "}", "", "http://127.0.0.1/simples.exe"},
      {"1.1.0", R"({"windows-x86_64":)" + entrada_simples + "}",
       R"(,"url":"http://127.0.0.1/topo.exe","signature":"dG9wbw==")", "http://127.0.0.1/simples.exe"},
      {"1.1.0", R"({"Windows-x86_64":)" + entrada_simples + R"(,"linux-x86_64":)" + entrada_nsis + "}", "",
       ""},
      {"1.0.3", R"({"linux-x86_64":)" + entrada_nsis + "}", "", ""},
  };
  for (const auto& c : casos) {
    rota(CAMINHO_FEED, t::Resposta{.corpo = R"({"version":")" + c.versao + R"(","platforms":)" +
                                            c.plataformas + c.resto + "}"});
    auto r = qv::updater_check(construir());
    if (c.url.empty()) {
      ASSERT_FALSE(r) << c.plataformas;
      EXPECT_EQ(
          qv::format_updater_error(r.error()),
          "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
          "response `platforms` object");
    } else {
      ASSERT_TRUE(r && *r) << c.plataformas;
      EXPECT_EQ((*r)->url, c.url);
    }
  }
}

TEST_F(Autoatualizacao, EnderecosNaOrdemComOsErrosLembrados) {
  // Routes for the address cases: a good document with top-level fields, one without url, one that
  // is not JSON, and a 500 carrying the good document.
  const std::string bom = R"({"version":"1.1.0","url":"http://127.0.0.1/i.exe","signature":"c2ln"})";
  rota("/bom.json", t::Resposta{.corpo = bom});
  rota("/ruim.json", t::Resposta{.corpo = R"({"version":"1.1.0"})"});
  rota("/nao-json.json", t::Resposta{.corpo = "<html>"});
  rota("/500.json", t::Resposta{.status = 500, .corpo = bom});
  const std::string recusada = url_recusada();
  const struct {
    std::vector<std::string> enderecos;
    std::string erro;  // empty: 1.1.0 is offered
    std::string nao_pedido;
  } casos[] = {
      {{servidor.url("/404.json")}, "Could not fetch a valid release JSON from the remote", ""},
      {{servidor.url("/500.json"), servidor.url("/404.json")},
       "Could not fetch a valid release JSON from the remote",
       ""},
      {{servidor.url("/404.json"), servidor.url("/bom.json")}, "", ""},
      {{recusada, servidor.url("/bom.json")}, "", ""},
      {{servidor.url("/ruim.json"), servidor.url("/bom.json")}, "", ""},
      {{recusada}, "error sending request for url (" + recusada + ")", ""},
      {{recusada, servidor.url("/404.json")}, "error sending request for url (" + recusada + ")", ""},
      {{servidor.url("/ruim.json"), servidor.url("/404.json")},
       "the `url` field was not set on the updater response",
       ""},
      {{servidor.url("/nao-json.json"), servidor.url("/bom.json")},
       "error decoding response body",
       "/bom.json"},
      {{"nada-absoluto", servidor.url("/bom.json")}, "invalid URL `nada-absoluto`: ", "/bom.json"},
  };
  for (const auto& c : casos) {
    // Taken before the call, so nao_pedido counts only this case's requests.
    const auto antes = pedidos("/bom.json");
    app->config.endpoints = c.enderecos;
    auto r = qv::updater_check(construir());
    if (c.erro.empty()) {
      ASSERT_TRUE(r) << c.enderecos[0] << ": " << r.error().mensagem;
      ASSERT_TRUE(*r);
      EXPECT_EQ((*r)->versao.texto(), "1.1.0");
    } else {
      ASSERT_FALSE(r) << c.enderecos[0];
      EXPECT_TRUE(qv::format_updater_error(r.error()).starts_with(c.erro)) << r.error().mensagem;
    }
    if (!c.nao_pedido.empty()) {
      EXPECT_EQ(pedidos(c.nao_pedido), antes) << c.enderecos[0];
    }
  }
}

TEST_F(Autoatualizacao, PedidosLevamAcceptEAgente) {
  // Bytes starting with "PK" fail the format check, so exactly the feed and installer requests are
  // made and nothing is started.
  publicar("1.1.0", "PK nao e instalador");
  auto r = qv::atualizar_launcher(*app, construir());
  ASSERT_FALSE(r);
  const auto reqs = servidor.requisicoes();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].alvo, CAMINHO_FEED);
  EXPECT_EQ(reqs[0].cabecalho("Accept"), "application/json");
  EXPECT_EQ(reqs[1].alvo, "/instalador.exe");
  EXPECT_EQ(reqs[1].cabecalho("Accept"), "application/octet-stream");
  for (const auto& req : reqs) EXPECT_EQ(req.cabecalho("User-Agent"), "QuorvalineUpdater/1.0");
}

TEST_F(Autoatualizacao, FeedEInstaladorPedidosPorHttpsNaoSeguemParaHttp) {
  // Every request to the https server is redirected to the same path on the plain server. The
  // updater refuses to follow such a redirect, for the feed as well as for the installer.
  const t::CertificadoTeste certificado;
  // Sends every request on to the same path of the plain server.
  t::ServidorHttp seguro(
      [this](const t::Requisicao& r) -> t::Acao {
        return t::Resposta{.status = 302, .cabecalhos = {{"Location", servidor.url(r.alvo)}}};
      },
      certificado);
  // Trusts the test certificate on each new updater, since construir() builds a fresh one.
  const auto construir_confiando = [&]() -> qv::Updater& {
    qv::Updater& u = construir();
    u.opcoes_http.autoridades_tls = certificado.certificado;
    return u;
  };
  publicar("1.1.0", "MZ instalador");

  app->config.endpoints = {seguro.url(CAMINHO_FEED)};
  auto feed = qv::updater_check(construir_confiando());
  ASSERT_FALSE(feed);
  EXPECT_EQ(qv::format_updater_error(feed.error()),
            "error following redirect for url (" + seguro.url(CAMINHO_FEED) + ")");
  EXPECT_EQ(pedidos(CAMINHO_FEED), 0u);

  // The feed in the clear, as this fixture allows, names an installer on the https server.
  app->config.endpoints = {servidor.url(CAMINHO_FEED)};
  {
    std::lock_guard trava(mutex);
    // Edits the stored feed in place, under the lock, so that its installer URL points at the
    // https server.
    auto& documento = std::get<t::Resposta>(rotas.at(CAMINHO_FEED)).corpo;
    const std::string claro = servidor.url("/instalador.exe");
    documento.replace(documento.find(claro), claro.size(), seguro.url("/instalador.exe"));
  }
  auto r = qv::atualizar_launcher(*app, construir_confiando());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error following redirect for url (" + seguro.url("/instalador.exe") + ")");
  EXPECT_EQ(pedidos("/instalador.exe"), 0u);
}

TEST_F(Autoatualizacao, ServidorMudoNaoPrendeAAutoatualizacao) {
  // The feed accepts the connection and says nothing; then the installer's head comes and the
  // body never does.
  rota(CAMINHO_FEED, t::Roteiro{t::travar()});
  auto r = qv::atualizar_launcher(*app, construir());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("error sending request for url (")) << r.error();

  publicar("1.1.0", "MZ");
  rota("/instalador.exe", t::Roteiro{t::bytes(t::cabeca(200, {{"Content-Length", "100"}})), t::travar()});
  r = qv::atualizar_launcher(*app, construir());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error decoding response body");
  EXPECT_EQ(app->payloads("progresso"), std::vector<std::string>{evento(0, 0, "1.1.0")});

  // The updater of the running launcher has the limits of an update run.
  auto u = qv::updater_build(app->config, *app, {});
  ASSERT_TRUE(u);
  EXPECT_EQ(u->opcoes_http.limite_conexao, std::chrono::milliseconds(15s));
  EXPECT_EQ(u->opcoes_http.limite_leitura, std::chrono::milliseconds(60s));
  EXPECT_FALSE(u->opcoes_http.limite_total);
  EXPECT_EQ(u->prazo, 120s);
  EXPECT_EQ(u->limite_instalador, std::uint64_t{512} << 20);
}

TEST_F(Autoatualizacao, ComprimentoIlegivelEncerraFeedEInstaladorNaCabeca) {
  // The connection stays open after each head: only the head itself ends these early.
  const t::Roteiro ilegivel{t::bytes(t::cabeca(200, {{"Content-Length", "99999999999999999999999"}})),
                            t::travar()};
  rota(CAMINHO_FEED, ilegivel);
  auto r = qv::atualizar_launcher(*app, construir());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + servidor.url(CAMINHO_FEED) + ")");
  EXPECT_TRUE(app->payloads("progresso").empty());

  publicar("1.1.0", "MZ");
  rota("/instalador.exe", ilegivel);
  r = qv::atualizar_launcher(*app, construir());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + servidor.url("/instalador.exe") + ")");
  EXPECT_EQ(app->payloads("progresso"), std::vector<std::string>{evento(0, 0, "1.1.0")});
}

TEST_F(Autoatualizacao, FeedEInstaladorSemFimEServidorLentoTerminamComErro) {
  // A body with no length that never ends, and a drip of 100 bytes, each after 100 ms. The drip
  // takes about 10 s against a 1 s deadline, though it declares 1000 bytes.
  const t::Roteiro sem_fim{t::bytes(t::cabeca(200)), t::corpo_sem_fim()};
  // Each byte well within the limit without data, the whole far beyond the deadline.
  t::Roteiro gotejando{t::bytes(t::cabeca(200, {{"Content-Length", "1000"}}))};
  for (int i = 0; i < 100; ++i) {
    gotejando.push_back(t::pausa(100ms));
    gotejando.push_back(t::bytes("M"));
  }
  const std::string prazo = "the launcher update did not finish within 1 seconds";
  const std::string grande = "the installer is larger than 65536 bytes";
  // The feed is bounded at 1048576 bytes and the installer here at 65536. A declared length of
  // 65537 is refused with the same message as an overlong body.
  const struct {
    const char* nome;
    std::optional<t::Acao> feed;  // unset: a feed that offers 1.1.0
    std::optional<t::Acao> instalador;
    bool prazo_curto;
    std::string erro;
    bool oferecida;  // the offered version was announced
  } casos[] = {
      {"feed sem fim", sem_fim, {}, false, "the update feed is larger than 1048576 bytes", false},
      {"feed mudo", t::Roteiro{t::travar()}, {}, true, prazo, false},
      {"instalador sem fim", {}, sem_fim, false, grande, true},
      {"instalador anunciado grande demais",
       {},
       t::Resposta{.corpo = "MZ", .comprimento_declarado = 65537},
       false,
       grande,
       true},
      {"instalador gotejando", {}, gotejando, true, prazo, true},
  };
  for (const auto& c : casos) {
    // Clears the recorded events, so each case sees only its own.
    app->limpar();
    publicar("1.1.0", "MZ instalador");
    if (c.feed) rota(CAMINHO_FEED, *c.feed);
    if (c.instalador) rota("/instalador.exe", *c.instalador);
    auto& u = construir();
    u.limite_instalador = 64 << 10;
    if (c.prazo_curto) {
      u.prazo = 1s;
      // The read limit is raised so that only the deadline can end the silent feed and the
      // dripping installer.
      u.opcoes_http.limite_leitura = 30s;  // only the deadline can end these
    }
    auto r = qv::atualizar_launcher(*app, u);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_EQ(r.error(), c.erro) << c.nome;
    const auto eventos = app->payloads("progresso");
    if (!c.oferecida) {
      EXPECT_TRUE(eventos.empty()) << c.nome;
      EXPECT_EQ(pedidos("/instalador.exe"), 0u) << c.nome;
      continue;
    }
    ASSERT_FALSE(eventos.empty()) << c.nome;
    EXPECT_EQ(eventos.front(), evento(0, 0, "1.1.0")) << c.nome;
    // 8 is the length of "\"feito\":", so the number starts right after it; the bytes counted
    // never exceed the installer bound.
    const auto inicio = eventos.back().find("\"feito\":") + 8;
    EXPECT_LE(std::stoull(eventos.back().substr(inicio)), u.limite_instalador) << c.nome;
  }
  // None of the failures ran the exit clean-up or left anything in the temporary folder.
  EXPECT_EQ(app->limpezas, 0);
  EXPECT_TRUE(std::filesystem::is_empty(temporaria.caminho()));
}

TEST_F(Autoatualizacao, EventosDoDownloadCrescemDepoisDaVersaoAteAContagemFinal) {
  // About 200000 bytes starting with "PK": the whole body is downloaded, then refused by the
  // format check.
  std::string bytes = "PK";
  for (int i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i);
  for (auto enquadramento : {t::Enquadramento::comprimento, t::Enquadramento::blocos}) {
    app->limpar();
    publicar("1.1.0", bytes, t::Resposta{.enquadramento = enquadramento, .tamanho_bloco = 1000});
    auto r = qv::atualizar_launcher(*app, construir());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid updater binary format");
    const auto eventos = app->payloads("progresso");
    ASSERT_GE(eventos.size(), 3u);
    EXPECT_EQ(eventos[0], evento(0, 0, "1.1.0"));
    // Without a Content-Length every piece announces a total of 0.
    const std::uint64_t total = enquadramento == t::Enquadramento::comprimento ? bytes.size() : 0;
    std::uint64_t anterior = 0;
    for (std::size_t i = 1; i < eventos.size(); ++i) {
      const auto inicio = eventos[i].find("\"feito\":") + 8;
      const std::uint64_t feito = std::stoull(eventos[i].substr(inicio));
      EXPECT_GT(feito, anterior);
      EXPECT_EQ(eventos[i], evento(feito, total));
      anterior = feito;
    }
    EXPECT_EQ(anterior, bytes.size()) << "every event was sent before the check failed";
  }
  EXPECT_EQ(app->limpezas, 0);
}

TEST_F(Autoatualizacao, PedacosMinusculosDaoNoMaximoDezEventosPorSegundoEAContagemFinal) {
  // 512 KiB written 16 bytes at a time, so throttling is what keeps the events few. In the cut
  // case the declared length exceeds the body by one byte, and that declared length is the
  // announced total.
  std::string bytes = "PK";
  for (int i = 0; bytes.size() < (512 << 10); ++i) bytes += std::to_string(i);
  const struct {
    const char* nome;
    t::Resposta instalador;
    std::optional<std::string> erro;  // unset: the signature check refuses the bytes
    std::uint64_t total;
  } casos[] = {
      {"comprimento", t::Resposta{.tamanho_escrita = 16}, {}, bytes.size()},
      {"blocos",
       t::Resposta{.enquadramento = t::Enquadramento::blocos, .tamanho_bloco = 16, .tamanho_escrita = 16},
       {},
       0},
      {"cortado", t::Resposta{.comprimento_declarado = bytes.size() + 1, .tamanho_escrita = 16},
       "error decoding response body", bytes.size() + 1},
  };
  for (const auto& c : casos) {
    app->limpar();
    publicar("1.1.0", bytes, c.instalador);
    auto& u = construir();
    const auto inicio = std::chrono::steady_clock::now();
    auto r = qv::atualizar_launcher(*app, u);
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    ASSERT_FALSE(r) << c.nome;
    EXPECT_TRUE(r.error().starts_with(c.erro.value_or("invalid updater binary format")))
        << c.nome << ": " << r.error();
    const auto eventos = app->payloads("progresso");
    // The version, the first piece, one per 100 ms and the final count; a count, not a time.
    EXPECT_LE(static_cast<double>(eventos.size()), 4 + 10 * segundos) << c.nome << " in " << segundos << " s";
    ASSERT_GE(eventos.size(), 2u) << c.nome;
    EXPECT_EQ(eventos.front(), evento(0, 0, "1.1.0")) << c.nome;
    std::uint64_t anterior = 0;
    for (std::size_t i = 1; i < eventos.size(); ++i) {
      const std::uint64_t feito = std::stoull(eventos[i].substr(eventos[i].find("\"feito\":") + 8));
      EXPECT_GT(feito, anterior) << c.nome;
      EXPECT_EQ(eventos[i], evento(feito, c.total)) << c.nome;
      anterior = feito;
    }
    // The final count is sent even when throttling would have skipped it.
    EXPECT_EQ(eventos.back(), evento(bytes.size(), c.total)) << c.nome << ": the last event has every byte";
  }
}

TEST_F(Autoatualizacao, TotalDosEventosEhOComprimentoPeloQualOClienteLeOInstalador) {
  // 3 MiB (3145728 bytes), so the body spans many reads.
  std::string bytes = "PK";
  for (int i = 0; bytes.size() < (3u << 20); ++i) bytes += std::to_string(i);
  bytes.resize(3u << 20);
  const std::string n = std::to_string(bytes.size());
  const auto cabeca = [](const std::string& primeiro, const std::string& segundo) {
    return t::cabeca(200, {{"Content-Length", primeiro}, {"Content-Length", segundo}});
  };
  const struct {
    // A repeated equal Content-Length is accepted, and chunked framing overrides a Content-Length
    // with a total of 0. Two different lengths in either order are refused at the head, leaving
    // only the version event.
    const char* nome;
    t::Acao instalador;                  // the server adds its own Content-Length after the given headers
    std::optional<std::uint64_t> total;  // unset: the head is refused at once
  } casos[] = {
      {"um comprimento", t::Resposta{}, bytes.size()},
      {"o mesmo comprimento duas vezes", t::Resposta{.cabecalhos = {{"Content-Length", n}}}, bytes.size()},
      {"em blocos apesar do Content-Length",
       t::Resposta{.cabecalhos = {{"Content-Length", "100"}}, .enquadramento = t::Enquadramento::blocos}, 0},
      // The server sends the smaller length's bytes and keeps the connection open.
      {"o maior por último, corpo do menor",
       t::Roteiro{t::bytes(cabeca("10", n) + bytes.substr(0, 10)), t::travar()},
       {}},
      {"o maior por último, corpo do maior", t::Resposta{.cabecalhos = {{"Content-Length", "100"}}}, {}},
      {"o maior primeiro, corpo do maior", t::Roteiro{t::bytes(cabeca(n, "100") + bytes), t::travar()}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    app->limpar();
    publicar("1.1.0", bytes);
    // Responses get the installer bytes as their body; scripted actions are used as they stand.
    rota("/instalador.exe", [&] {
      if (const auto* resposta = std::get_if<t::Resposta>(&c.instalador)) {
        t::Resposta r = *resposta;
        r.corpo = bytes;
        return t::Acao{r};
      }
      return c.instalador;
    }());
    auto r = qv::atualizar_launcher(*app, construir());
    ASSERT_FALSE(r);
    const auto eventos = app->payloads("progresso");
    ASSERT_FALSE(eventos.empty());
    EXPECT_EQ(eventos.front(), evento(0, 0, "1.1.0"));
    if (!c.total) {
      EXPECT_EQ(r.error(), "error sending request for url (" + servidor.url("/instalador.exe") + ")");
      EXPECT_EQ(eventos.size(), 1u);
      continue;
    }
    EXPECT_EQ(r.error(), "invalid updater binary format");
    for (std::size_t i = 1; i < eventos.size(); ++i) {
      const std::uint64_t feito = std::stoull(eventos[i].substr(eventos[i].find("\"feito\":") + 8));
      EXPECT_EQ(eventos[i], evento(feito, *c.total));
    }
    EXPECT_EQ(eventos.back(), evento(bytes.size(), *c.total));
  }
}

TEST_F(Autoatualizacao, FeedEInstaladorNoLimiteNaoOcupamMaisQueOLimite) {
  // Both bounds are inclusive. A feed padded to exactly 1048576 bytes and an installer exactly at
  // the installer bound are accepted, and neither buffer's capacity grows past its bound.
  constexpr std::uint64_t LIMITE_FEED = 1 << 20;
  std::string bytes = "MZ";
  for (int i = 0; bytes.size() < 1'000'000; ++i) bytes += std::to_string(i);
  bytes.resize(1'000'000);
  publicar("1.1.0", bytes, t::Resposta{.enquadramento = t::Enquadramento::blocos, .tamanho_bloco = 1460});
  // The feed padded with blanks to its bound, which JSON allows after the document.
  std::string feed_no_limite;
  {
    std::lock_guard trava(mutex);
    feed_no_limite = std::get<t::Resposta>(rotas.at(CAMINHO_FEED)).corpo;
  }
  feed_no_limite.resize(LIMITE_FEED, ' ');
  rota(
      CAMINHO_FEED,
      t::Resposta{.corpo = feed_no_limite, .enquadramento = t::Enquadramento::blocos, .tamanho_bloco = 1460});

  auto& u = construir();
  u.limite_instalador = bytes.size();
  auto oferta = qv::updater_check(u);
  ASSERT_TRUE(oferta && *oferta) << (oferta ? "" : oferta.error().mensagem);
  EXPECT_EQ((*oferta)->documento, feed_no_limite);
  EXPECT_LE((*oferta)->documento.capacity(), LIMITE_FEED);
  // A progress callback that does nothing, since only the download result is checked here.
  auto baixado = qv::baixar_instalador(**oferta, [](std::size_t, std::optional<std::uint64_t>) {});
  ASSERT_TRUE(baixado) << baixado.error().mensagem;
  EXPECT_EQ(*baixado, bytes);
  EXPECT_LE(baixado->capacity(), u.limite_instalador);
}

TEST_F(Autoatualizacao, FalhasDoDownloadEDaAssinatura) {
  t::ChaveMinisignTeste outra;
  const std::string bytes = "MZ instalador";
  const struct {
    const char* nome;
    std::function<void()> preparar;
    std::string erro;
  } casos[] = {
      {"404", [&] { publicar("1.1.0", bytes, t::Resposta{.status = 404}); },
       "`Download request failed with status: 404 Not Found`"},
      {"sem frase", [&] { publicar("1.1.0", bytes, t::Resposta{.status = 599}); },
       "`Download request failed with status: 599 <unknown status code>`"},
      {"outra chave",
       [&] {
         publicar("1.1.0", bytes);
         rota(CAMINHO_FEED, t::Resposta{.corpo = feed("1.1.0", "/instalador.exe",
                                                      outra.assinar(bytes, true, "version:1.1.0").base64())});
       },
       "The signature was created with a different key than the one provided"},
      {"bytes trocados",
       [&] {
         publicar("1.1.0", bytes);
         rota("/instalador.exe", t::Resposta{.corpo = bytes + "!"});
       },
       "The signature verification failed"},
      {"versao assinada", [&] { publicar("1.1.0", bytes, {}, "timestamp:1\tversion:1.2.0"); },
       "The update was signed for version 1.2.0 but the update endpoint announced version 1.1.0. The "
       "endpoint "
       "response may have been tampered with to force installing a different release."},
      {"chave configurada",
       [&] {
         publicar("1.1.0", bytes);
         // The configured key is changed here and restored after each case.
         app->config.pubkey = "nao e base64";
       },
       "Invalid Base64 text"},
  };
  for (const auto& c : casos) {
    app->limpar();
    c.preparar();
    auto r = qv::atualizar_launcher(*app, construir());
    ASSERT_FALSE(r) << c.nome;
    EXPECT_TRUE(r.error().starts_with(c.erro)) << c.nome << ": " << r.error();
    EXPECT_EQ(app->payloads("progresso").front(), evento(0, 0, "1.1.0")) << c.nome;
    // Restores the key that the chave configurada case replaces.
    app->config.pubkey = chave.pubkey();
  }
  // Every failure happens before anything is written to the temporary folder, and none of them
  // runs the exit clean-up.
  EXPECT_TRUE(std::filesystem::is_empty(temporaria.caminho()))
      << "nothing is written before the installation";
  EXPECT_EQ(app->limpezas, 0);
}

// The refusal of a temporary folder that another user could swap is the command's answer as
// it is, and nothing is written or cleaned up for it.
TEST_F(Autoatualizacao, TemporariaQueOutroUsuarioPoderiaTrocarEARespostaComoEsta) {
  const auto real = temporaria / "real";
  const auto link = temporaria / "link";
  std::filesystem::create_directory(real);
  std::filesystem::create_directory_symlink(real, link);
  t::VariavelAmbiente ligada{"TMPDIR", link.c_str()};
  t::VariavelAmbiente raiz{"SYSTEMROOT", nullptr};
  publicar("1.1.0", MSI + " pacote");
  auto r = qv::atualizar_launcher(*app, construir());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Não posso usar " + link.string() + ": é um link simbólico.");
  // The installer is downloaded once before the folder is refused, and nothing is created in the
  // real folder.
  EXPECT_EQ(pedidos("/instalador.exe"), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(real));
  EXPECT_EQ(app->limpezas, 0);
}

TEST_F(Autoatualizacao, InstaladorQueNaoIniciaEApagadoEOLauncherSegue) {
  publicar("1.1.0", MSI + " pacote");
  auto r = qv::atualizar_launcher(app);  // builds its updater from the application's settings
  ASSERT_FALSE(r);
  // The written installer cannot be started here. The clean-up still ran once before the attempt,
  // and the installer was removed, leaving its empty folder.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(app->limpezas, 1) << "the exit clean-up ran before the start";
  std::vector<std::filesystem::path> pastas;
  for (const auto& e : std::filesystem::directory_iterator(temporaria.caminho())) pastas.push_back(e.path());
  ASSERT_EQ(pastas.size(), 1u);
  EXPECT_TRUE(pastas[0].filename().string().starts_with("Quorvaline-1.1.0-updater-"));
  EXPECT_TRUE(std::filesystem::is_empty(pastas[0]));
}

// The launcher of the test below, in a process of its own: its settings, events file and
// clean-up marker come from the environment. Skipped in a normal run.
class AplicacaoFilho : public AplicacaoUpdater {
 public:
  // Appends each payload as a line of the events file instead of sending it.
  bool emitir(std::string_view, std::string_view payload) override {
    std::ofstream(std::getenv("QV_TESTE_EVENTOS"), std::ios::app) << payload << "\n";
    return true;
  }
  void limpeza_saida() override { std::ofstream(std::getenv("QV_TESTE_LIMPEZA")) << "feita"; }
};

TEST(AutoatualizacaoProcesso, FilhoQueOTesteDoPaiInicia) {
  const char* feed = std::getenv("QV_TESTE_FEED");
  if (!feed) GTEST_SKIP() << "runs only as the child of InstaladorRecebeOsParametrosEOLauncherSaiComZero";
  auto app = std::make_shared<AplicacaoFilho>();
  app->config.endpoints = {feed};
  app->config.pubkey = std::getenv("QV_TESTE_PUBKEY");
  app->config.transporte_inseguro = true;
  // A successful hand-over ends the process itself; the parent expects exit code 0.
  auto r = qv::atualizar_launcher(app);
  // Only a failed hand-over comes back here.
  std::fprintf(stderr, "atualizar_launcher voltou: %s\n", r ? "false" : r.error().c_str());
  // _Exit skips destructors and gtest's report, so a failed hand-over shows as exit code 3, not as
  // a passing test.
  std::_Exit(3);
}

TEST_F(Autoatualizacao, InstaladorRecebeOsParametrosEOLauncherSaiComZero) {
  const auto registro = temporaria / "registro";
  const auto eventos = temporaria / "eventos";
  const auto limpeza = temporaria / "limpeza";
  // Starts with "MZ" like an executable installer; run here as a script, it records how it
  // was started and whether the launcher's clean-up had run before.
  const std::string instalador =
      "MZ=1\n"
      "if test -e \"$QV_TESTE_LIMPEZA\"; then l=sim; else l=nao; fi\n"
      "{ printf '%s\\n' \"$0\" \"limpeza:$l\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
      "> \"$QV_TESTE_REGISTRO.tmp\"\n"
      "mv \"$QV_TESTE_REGISTRO.tmp\" \"$QV_TESTE_REGISTRO\"\n";
  publicar("1.1.0", instalador, t::Resposta{.enquadramento = t::Enquadramento::blocos, .tamanho_bloco = 40});

  const pid_t filho =
      iniciar_filho("AutoatualizacaoProcesso.FilhoQueOTesteDoPaiInicia",
                    {"QV_TESTE_FEED=" + servidor.url(CAMINHO_FEED), "QV_TESTE_PUBKEY=" + chave.pubkey(),
                     "QV_TESTE_EVENTOS=" + eventos.string(), "QV_TESTE_LIMPEZA=" + limpeza.string(),
                     "QV_TESTE_REGISTRO=" + registro.string(), "TMPDIR=" + temporaria.caminho().string()});
  ASSERT_GT(filho, 0);
  EXPECT_EQ(esperar_filho(filho), 0);

  // The installer runs on after the launcher has ended.
  for (int i = 0; i < 1000 && !std::filesystem::exists(registro); ++i) std::this_thread::sleep_for(10ms);
  std::vector<std::string> linhas;
  std::istringstream leitura(t::ler_arquivo(registro));
  for (std::string l; std::getline(leitura, l);) linhas.push_back(l);
  // Six lines: the installer's path, the clean-up status and the four arguments it was started
  // with.
  ASSERT_EQ(linhas.size(), 6u) << t::ler_arquivo(registro);
  const std::filesystem::path arquivo = linhas[0];
  // The installer sits in a folder directly under TMPDIR, named with six random alphanumeric
  // characters.
  EXPECT_EQ(arquivo.parent_path().parent_path(), temporaria.caminho());
  EXPECT_TRUE(std::regex_match(arquivo.parent_path().filename().string(),
                               std::regex("Quorvaline-1\\.1\\.0-updater-[A-Za-z0-9]{6}")))
      << arquivo;
  EXPECT_EQ(arquivo.filename(), "Quorvaline-1.1.0-installer.exe");
  EXPECT_EQ(t::ler_arquivo(arquivo), instalador) << "the folder and the file stay for the installer";
  EXPECT_EQ(linhas[1], "limpeza:sim");
  EXPECT_EQ(std::vector<std::string>(linhas.begin() + 2, linhas.end()),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));

  std::vector<std::string> emitidos;
  std::istringstream evs(t::ler_arquivo(eventos));
  for (std::string l; std::getline(evs, l);) emitidos.push_back(l);
  ASSERT_GE(emitidos.size(), 2u);
  EXPECT_EQ(emitidos.front(), evento(0, 0, "1.1.0"));
  // Served in 40-byte chunks, so the last event carries every byte with a total of 0.
  EXPECT_EQ(emitidos.back(), evento(instalador.size(), 0)) << "chunked: no announced length";
}

// The default restart, in a process of its own: the first run restarts, the second records
// that it was started and ends.
TEST(ReinicioProcesso, FilhoQueOTesteDoPaiInicia) {
  const char* pasta = std::getenv("QV_TESTE_REINICIO");
  if (!pasta) GTEST_SKIP() << "runs only as the child of ReinicioPadrao";
  const std::filesystem::path p = pasta;
  // The "primeira" marker tells the restarted run from the first one.
  if (std::filesystem::exists(p / "primeira")) {
    // Written whole, then renamed: the parent polls for the name.
    std::ofstream(p / "segunda.tmp") << t::ler_arquivo("/proc/self/cmdline").size();
    std::filesystem::rename(p / "segunda.tmp", p / "segunda");
    std::_Exit(0);
  }
  // Written before the restart, so the new process takes the second branch.
  std::ofstream(p / "primeira") << "1";
  struct App : t::AplicacaoGravadora {
    std::filesystem::path marca;
    void limpeza_saida() override { std::ofstream(marca) << "feita"; }
  } app;
  app.marca = p / "limpeza";
  qv::app_restart(app);
}

TEST(Updater, ReinicioPadraoLimpaIniciaDeNovoESai) {
  t::PastaTemporaria pasta;
  const pid_t filho = iniciar_filho("ReinicioProcesso.FilhoQueOTesteDoPaiInicia",
                                    {"QV_TESTE_REINICIO=" + pasta.caminho().string()});
  ASSERT_GT(filho, 0);
  EXPECT_EQ(esperar_filho(filho), 0);
  // The second run is a new process of this whole test program: give a loaded machine time.
  for (int i = 0; i < 3000 && !std::filesystem::exists(pasta / "segunda"); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(pasta / "segunda")) << "the launcher was started again";
  EXPECT_EQ(t::ler_arquivo(pasta / "limpeza"), "feita");
  // Started with the recorded arguments after the first: none, so only the program's name.
  const auto programa = t::AplicacaoGravadora().caminho_executavel().value().string();
  EXPECT_EQ(t::ler_arquivo(pasta / "segunda"), std::to_string(programa.size() + 1));
}

TEST(Updater, PreencheOsMarcadoresDoEndereco) {
  t::AplicacaoGravadora app;
  qv::ConfiguracaoUpdater c;
  c.transporte_inseguro = true;
  auto u = qv::updater_build(c, app, {});
  ASSERT_TRUE(u);
  u->versao_atual = *qv::analisar_versao("1.0.3+build.1");
  // target, arch, current_version and bundle_type are replaced, even when percent-encoded or
  // repeated. The "+" of the version is encoded as %2B.
  const std::pair<const char*, const char*> casos[] = {
      {"http://h/patch/launcher/latest.json", "http://h/patch/launcher/latest.json"},
      {"http://h/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}",
       "http://h/windows/x86_64/1.0.3%2Bbuild.1?k=nsis"},
      {"http://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "http://h/windows-x86_64/1.0.3%2Bbuild.1"},
      {"http://h/{{target}}{{target}}", "http://h/windowswindows"},
  };
  for (const auto& [modelo, esperado] : casos) EXPECT_EQ(qv::preencher_endereco(modelo, *u), esperado);
  u->tipo_instalador.reset();
  // Without an installer type, bundle_type becomes "unknown".
  EXPECT_EQ(qv::preencher_endereco("{{bundle_type}}", *u), "unknown");
}

TEST(Updater, EnderecoSemHttpsSoComOInterruptorDeTransporte) {
  // Plain http is accepted only with the insecure-transport switch on. The https check ignores
  // case, but needs an exact scheme and "://".
  qv::ConfiguracaoUpdater c;
  c.endpoints = {"http://127.0.0.1/latest.json"};
  c.transporte_inseguro = true;
  EXPECT_TRUE(qv::validar_configuracao_updater(c));
  c.transporte_inseguro = false;
  EXPECT_FALSE(qv::validar_configuracao_updater(c));
  c.endpoints = {"https://127.0.0.1/latest.json", "HTTPS://127.0.0.1/latest.json"};
  EXPECT_TRUE(qv::validar_configuracao_updater(c));
  for (const char* recusado : {"httpsx://127.0.0.1/l.json", "https", "ftp://127.0.0.1/l.json"}) {
    c.endpoints = {recusado};
    EXPECT_FALSE(qv::validar_configuracao_updater(c)) << recusado;
  }
}

TEST(Updater, SemAjustesRegistradosNadaEPedido) {
  auto app = std::make_shared<t::AplicacaoGravadora>();
  // An application without updater settings fails at once and emits nothing.
  auto r = qv::atualizar_launcher(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "state not managed for field `updater` on command `atualizar_launcher`");
  EXPECT_TRUE(app->eventos().empty());
}

// The recorded executable and launch arguments are those of this test program; child processes are
// spawned from the same path.
TEST(Updater, GravaExecutavelEArgumentosDoProcesso) {
  t::AplicacaoGravadora app;
  auto exe = app.caminho_executavel();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->filename(), "testes_motor");
  const auto argumentos = app.argumentos_lancamento();
  ASSERT_FALSE(argumentos.empty());
  EXPECT_TRUE(argumentos[0].ends_with("testes_motor"));
  EXPECT_EQ(app.nome_produto(), "Quorvaline");
}

}  // namespace
