/*
 * Tests the HTTP client against a local test server. The server either answers with a framed
 * Resposta or plays a Roteiro of raw bytes, pauses, hangs and closes. Clients come from cliente(),
 * which clears the proxy variables while construir runs. Most requests go through buscar, which
 * records the final head and joins every body piece the client hands over. The tests pin down body
 * framing, redirects and when their connections are reused, the refusal of an https-to-http hop,
 * the error kind and text for each failure stage, the connect, read, total and body limits,
 * interim heads, caller-driven stops, a shared connection pool and environment proxies.
 */
#include "patcher/rede/cliente_http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoio/certificado_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"

namespace {

using namespace std::chrono_literals;
namespace t = qv::teste;
using qv::http::Cliente;
using qv::http::TipoErro;

// Proxies from the machine's environment must not divert loopback requests.
struct SemProxy {
  // Each member unsets one proxy variable, in lower and upper case, for as long as the SemProxy
  // lives.
  t::VariavelAmbiente a{"http_proxy", nullptr}, b{"HTTP_PROXY", nullptr}, c{"all_proxy", nullptr},
      d{"ALL_PROXY", nullptr}, e{"https_proxy", nullptr}, f{"HTTPS_PROXY", nullptr};
};

// The proxy variables are cleared only around construir, so a proxy named in the test machine's
// environment is not picked up when the client is built.
Cliente cliente(qv::http::Opcoes opcoes = {}) {
  SemProxy sem_proxy;
  auto c = Cliente::construir(opcoes);
  EXPECT_TRUE(c.has_value());
  return *c;
}

// What one buscar call saw. status stays 0 and comprimento stays unset when no head arrived. corpo
// holds the pieces in the order they came. erro is set only when the request ended in failure.
struct Recebido {
  long status = 0;
  std::optional<std::uint64_t> comprimento;
  std::string corpo;
  std::optional<qv::http::Erro> erro;
};

// Both callbacks return true, so the client is never asked to stop. On an error, r keeps whatever
// head and body had already arrived, which lets tests check what was delivered before the failure.
Recebido buscar(const Cliente& c, const std::string& url, qv::http::Cabecalhos cabecalhos = {}) {
  Recebido r;
  auto res = c.get({.url = url,
                    .cabecalhos = std::move(cabecalhos),
                    .ao_receber_cabeca =
                        [&](const qv::http::Cabeca& cab) {
                          r.status = cab.status;
                          r.comprimento = cab.comprimento;
                          return true;
                        },
                    .ao_receber_pedaco =
                        [&](std::string_view p) {
                          r.corpo += p;
                          return true;
                        }});
  if (!res) r.erro = res.error();
  return r;
}

TEST(ClienteHttp, EntregaStatusECorpoExatosEmCadaEnquadramento) {
  struct Caso {
    const char* nome;
    t::Resposta resposta;
    long status;
    std::string corpo;
    std::optional<std::uint64_t> comprimento;  // the length the body was framed by
  };
  // The same kind of body is framed by Content-Length, by chunks, or by closing the connection.
  // comprimento is set only when Content-Length framed the body. The last case has a NUL byte, so
  // the body must not stop at a zero byte.
  std::vector<Caso> casos = {
      {"com LF final", {.corpo = "abc\n"}, 200, "abc\n", 4},
      {"sem LF final", {.corpo = "abc"}, 200, "abc", 3},
      {"vazio", {.corpo = ""}, 200, "", 0},
      {"304", {.status = 304}, 304, "", 0},
      {"404 com corpo", {.status = 404, .corpo = "nada"}, 404, "nada", 4},
      {"em blocos",
       {.corpo = std::string(10000, 'b'), .enquadramento = t::Enquadramento::blocos, .tamanho_bloco = 999},
       200,
       std::string(10000, 'b'),
       {}},
      // Chunks frame the body whatever a Content-Length says.
      {"em blocos apesar do Content-Length",
       {.cabecalhos = {{"Content-Length", "3"}},
        .corpo = std::string(10000, 'b'),
        .enquadramento = t::Enquadramento::blocos},
       200,
       std::string(10000, 'b'),
       {}},
      {"até fechar", {.corpo = "fim\r\n", .enquadramento = t::Enquadramento::fechamento}, 200, "fim\r\n", {}},
      {"bytes não textuais",
       {.corpo = std::string("\0\xff\x1f\x8b", 4)},
       200,
       std::string("\0\xff\x1f\x8b", 4),
       4},
  };
  Cliente c = cliente();
  for (const auto& caso : casos) {
    // A new server for each case, while the one client is reused across all of them.
    t::ServidorHttp servidor([&](const t::Requisicao&) -> t::Acao { return caso.resposta; });
    Recebido r = buscar(c, servidor.url("/doc"));
    EXPECT_FALSE(r.erro) << caso.nome << ": " << r.erro->texto();
    EXPECT_EQ(r.status, caso.status) << caso.nome;
    EXPECT_EQ(r.corpo, caso.corpo) << caso.nome;
    EXPECT_EQ(r.comprimento, caso.comprimento) << caso.nome;
  }
}

// Header lookup on a received head ignores case: the server sends Content-Length and X-Dobrado,
// and lowercase names find both.
TEST(ClienteHttp, CabecalhosDaRequisicaoEDaResposta) {
  t::ServidorHttp servidor([](const t::Requisicao&) -> t::Acao {
    return t::Resposta{.cabecalhos = {{"X-Dobrado", "um"}}, .corpo = "12345"};
  });
  Cliente com_agente = cliente({.agente_usuario = "QuorvalineLauncher/1.0.3"});
  std::optional<qv::http::Cabeca> cabeca;
  auto r =
      com_agente.get({.url = servidor.url("/a?t=1"), .ao_receber_cabeca = [&](const qv::http::Cabeca& c) {
                        cabeca = c;
                        return true;
                      }});
  ASSERT_TRUE(r) << r.error().texto();
  // completo is true when the body was read to its end without the caller stopping it.
  EXPECT_TRUE(r->completo);
  ASSERT_TRUE(cabeca);
  EXPECT_EQ(cabeca->cabecalho("content-length"), "5");
  EXPECT_EQ(cabeca->cabecalho("x-dobrado"), "um");
  EXPECT_EQ(r->cabeca.status, 200);

  Cliente sem_agente = cliente();
  ASSERT_FALSE(buscar(sem_agente, servidor.url("/b"), {{"Accept", "application/octet-stream"}}).erro);

  auto reqs = servidor.requisicoes();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].alvo, "/a?t=1");
  EXPECT_EQ(reqs[0].metodo, "GET");
  EXPECT_EQ(reqs[0].cabecalho("User-Agent"), "QuorvalineLauncher/1.0.3");
  EXPECT_EQ(reqs[0].cabecalho("Accept"), "*/*");
  EXPECT_FALSE(reqs[0].cabecalho("Accept-Encoding"));  // bodies arrive exactly as stored
  EXPECT_FALSE(reqs[1].cabecalho("User-Agent"));
  EXPECT_EQ(reqs[1].cabecalho("Accept"), "application/octet-stream");
}

// Each /r/N answers with a redirect to /r/N-1 (alternating absolute and relative Location);
// /r/0 is the document.
t::Acao cadeia(const t::Requisicao& req) {
  // /ftp redirects to a scheme the client does not follow.
  if (req.alvo == "/ftp")
    return t::Resposta{.status = 302, .cabecalhos = {{"Location", "ftp://127.0.0.1/x"}}};
  // substr(3) skips "/r/", so "/r/10" gives 10.
  int n = std::stoi(req.alvo.substr(3));
  if (n == 0) return t::Resposta{.corpo = "destino"};
  std::string proximo = "/r/" + std::to_string(n - 1);
  // Odd hops send 302 with an absolute Location built from the request's origin, and even hops
  // send 301 with a bare path. For /r/3 that is 302 to origin + "/r/2", then 301 to "/r/1", then
  // 302 to origin + "/r/0".
  return t::Resposta{.status = n % 2 ? 302 : 301,
                     .cabecalhos = {{"Location", n % 2 ? req.origem + proximo : proximo}},
                     .corpo = "mudou"};
}

TEST(ClienteHttp, SegueAteDezRedirecionamentos) {
  t::ServidorHttp servidor(cadeia);
  Cliente c = cliente();
  for (int n : {3, 10}) {
    Recebido r = buscar(c, servidor.url("/r/" + std::to_string(n)));
    EXPECT_FALSE(r.erro) << n;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, "destino");
  }
  const auto reqs = servidor.requisicoes();
  // /r/3 takes 4 requests, /r/3 down to /r/0, and /r/10 takes 11, hence 4 + 11.
  ASSERT_EQ(reqs.size(), 4u + 11u);
  // Every hop after a redirect comes on a new connection; the one of a final answer is kept.
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    SCOPED_TRACE(reqs[i].alvo);
    // Only the connection that carried /r/0's final answer is kept, and the first request of the
    // /r/10 chain reuses it.
    if (reqs[i - 1].alvo == "/r/0")
      EXPECT_EQ(reqs[i].conexao, reqs[i - 1].conexao);
    else
      EXPECT_NE(reqs[i].conexao, reqs[i - 1].conexao);
  }

  // /r/11 needs an eleventh redirect, one more than is followed. The error names /r/0, the target
  // of that hop, and no redirect body reaches the caller.
  Recebido r = buscar(c, servidor.url("/r/11"));
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->tipo, TipoErro::redirecionamento);
  EXPECT_EQ(r.erro->texto(), "error following redirect for url (" + servidor.url("/r/0") + ")");
  EXPECT_TRUE(r.corpo.empty());

  // The failed ftp hop names the /ftp URL that sent it, not the ftp target.
  Recebido ftp = buscar(c, servidor.url("/ftp"));
  ASSERT_TRUE(ftp.erro);
  EXPECT_EQ(ftp.erro->texto(), "error following redirect for url (" + servidor.url("/ftp") + ")");
}

// A redirect is acted on as soon as its head arrives. Its body is never waited for and its
// connection is never reused, whether the body is complete, cut, stalled, endless, declared with
// the largest signed 64-bit length, or followed by stray bytes.
TEST(ClienteHttp, RedirecionamentoEhSeguidoAssimQueSuaCabecaChegaSejaQualForOCorpo) {
  const auto desvio = [](const qv::http::Cabecalhos& extras) {
    qv::http::Cabecalhos campos = {{"Location", "/fim"}};
    campos.insert(campos.end(), extras.begin(), extras.end());
    return t::cabeca(302, campos, "Found");
  };
  // Bytes nobody asked for, sent after a framed body: on a kept connection they would be read
  // as the next request's answer.
  const auto seguido_de_lixo = [](std::string cabeca_e_corpo) {
    // Sends the head and body, pauses 50 ms, sends 40000 stray bytes, then hangs with the
    // connection open.
    return t::Roteiro{t::bytes(std::move(cabeca_e_corpo)), t::pausa(50ms), t::bytes(std::string(40'000, 'l')),
                      t::travar()};
  };
  struct Caso {
    const char* nome;
    t::Acao acao;
  };
  const Caso casos[] = {
      {"completo", t::Resposta{.status = 302, .cabecalhos = {{"Location", "/fim"}}, .corpo = "mudou"}},
      {"vazio", t::Resposta{.status = 302, .cabecalhos = {{"Location", "/fim"}}}},
      {"completo e longo",
       t::Resposta{.status = 302, .cabecalhos = {{"Location", "/fim"}}, .corpo = std::string(100'000, 'm')}},
      {"cortado", t::Roteiro{t::bytes(desvio({{"Content-Length", "100"}}) + "0123456789"), t::fechar()}},
      {"parado", t::Roteiro{t::bytes(desvio({{"Content-Length", "100"}}) + "0123456789"), t::travar()}},
      {"parado antes do corpo", t::Roteiro{t::bytes(desvio({{"Content-Length", "100"}})), t::travar()}},
      {"declarado enorme",
       t::Roteiro{t::bytes(desvio({{"Content-Length", "9223372036854775807"}}) + "0123456789"), t::travar()}},
      {"em blocos sem fim",
       t::Roteiro{t::bytes(desvio({{"Transfer-Encoding", "chunked"}})), t::repetir("5\r\nmudou\r\n", 0ms)}},
      {"até fechar, parado", t::Roteiro{t::bytes(desvio({}) + "mudou"), t::travar()}},
      {"vazio, seguido de bytes que ninguém pediu", seguido_de_lixo(desvio({{"Content-Length", "0"}}))},
      {"completo, seguido de bytes que ninguém pediu",
       seguido_de_lixo(desvio({{"Content-Length", "5"}}) + "mudou")},
  };
  // No read limit to speak of: waiting on any of these bodies would hang the test.
  Cliente c = cliente({.limite_leitura = 24h});
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // /fim is the final document; every other target plays the current case.
    t::ServidorHttp servidor([&](const t::Requisicao& req) -> t::Acao {
      if (req.alvo == "/fim") return t::Resposta{.corpo = "destino"};
      return caso.acao;
    });
    Recebido r = buscar(c, servidor.url("/desvio"));
    ASSERT_FALSE(r.erro) << r.erro->texto();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, "destino");
    const auto reqs = servidor.requisicoes();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].alvo, "/fim");
    EXPECT_EQ(reqs[1].conexao, 2u);  // the redirect's connection is never reused
  }
}

// "/desvio?para=URL" redirects to URL; any other target is the document, which says its name.
t::Tratador desviador(std::string nome) {
  return [nome](const t::Requisicao& req) -> t::Acao {
    // Everything after the prefix becomes the Location as it stands, so it may be a path or a full
    // URL with either scheme.
    constexpr std::string_view DESVIO = "/desvio?para=";
    if (req.alvo.starts_with(DESVIO))
      return t::Resposta{.status = 302, .cabecalhos = {{"Location", req.alvo.substr(DESVIO.size())}}};
    return t::Resposta{.corpo = nome};
  };
}

TEST(ClienteHttp, RedirecionamentoDeHttpsParaHttpEhRecusado) {
  const t::CertificadoTeste certificado;
  t::ServidorHttp claro(desviador("claro"));
  // seguro serves TLS with the test certificate and claro serves plain HTTP; both use the same
  // redirect handler.
  t::ServidorHttp seguro(desviador("seguro"), certificado);
  const auto desvio = [](const t::ServidorHttp& de, const std::string& para) {
    return de.url("/desvio?para=" + para);
  };
  const std::string de_seguro_para_claro = desvio(seguro, claro.url("/doc"));
  struct Caso {
    const char* nome;
    std::string url;
    std::optional<std::string> corpo;  // unset: refused, with the redirect's error for `recusada`
    std::string recusada{};
  };
  // Schemes are compared without regard to case, so HTTPS and HTTP in a Location count as https
  // and http. Each refusal names the https URL that issued the downgrade, not its http target.
  const Caso casos[] = {
      {"https", seguro.url("/doc"), "seguro"},
      {"https para https", desvio(seguro, "/doc"), "seguro"},
      {"http para https", desvio(claro, seguro.url("/doc")), "seguro"},
      {"https para HTTPS", desvio(seguro, "HTTPS://127.0.0.1:" + std::to_string(seguro.porta()) + "/doc"),
       "seguro"},
      {"http para http", desvio(claro, "/doc"), "claro"},
      {"https para http", de_seguro_para_claro, {}, de_seguro_para_claro},
      {"https para HTTP",
       desvio(seguro, "HTTP://127.0.0.1:" + std::to_string(claro.porta()) + "/doc"),
       {},
       desvio(seguro, "HTTP://127.0.0.1:" + std::to_string(claro.porta()) + "/doc")},
      {"http para https para http", desvio(claro, de_seguro_para_claro), {}, de_seguro_para_claro},
  };
  // Trusts only the test certificate's authority for this client.
  Cliente c = cliente({.autoridades_tls = certificado.certificado});
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Counts claro's requests up to now, so the check at the end looks only at this case's
    // requests.
    const std::size_t antes = claro.requisicoes().size();
    Recebido r = buscar(c, caso.url);
    if (caso.corpo) {
      ASSERT_FALSE(r.erro) << r.erro->texto();
      EXPECT_EQ(r.corpo, *caso.corpo);
      continue;
    }
    ASSERT_TRUE(r.erro);
    EXPECT_EQ(r.erro->texto(), "error following redirect for url (" + caso.recusada + ")");
    // A refused downgrade counts as a failure before the head, and no status reaches the caller.
    EXPECT_TRUE(r.erro->antes_da_cabeca());
    EXPECT_EQ(r.status, 0);
    // Nothing went out in the clear after the https hop.
    for (std::size_t i = antes; i < claro.requisicoes().size(); ++i)
      EXPECT_NE(claro.requisicoes()[i].alvo, "/doc");
  }
  // A certificate nobody vouches for is refused, as without the one trusted here.
  Recebido sem_autoridade = buscar(cliente(), seguro.url("/doc"));
  ASSERT_TRUE(sem_autoridade.erro);
  // A certificate failure uses the same send error text as a refused connection.
  EXPECT_EQ(sem_autoridade.erro->texto(), "error sending request for url (" + seguro.url("/doc") + ")");
}

// A failure before a final head is read carries the send error text with the full URL. This covers
// a refused connection, a closed socket, bytes that are not HTTP, an oversized head and a stalled
// TLS handshake.
TEST(ClienteHttp, FalhasAntesDaCabecaSaoDeEnvio) {
  std::string url_recusada;
  {
    // The server is destroyed at the end of this block, so its port stops listening.
    t::ServidorHttp fechado([](const t::Requisicao&) -> t::Acao { return t::Resposta{}; });
    url_recusada = fechado.url("/manifest.json?t=7");
  }  // nothing listens on that port any more
  Cliente c = cliente();
  Recebido r = buscar(c, url_recusada);
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->texto(), "error sending request for url (" + url_recusada + ")");
  EXPECT_TRUE(r.erro->antes_da_cabeca());

  t::ServidorHttp servidor([](const t::Requisicao& req) -> t::Acao {
    if (req.alvo == "/fecha") return t::Roteiro{t::fechar()};
    if (req.alvo == "/cabeca-enorme") {
      std::string linhas;
      // 400 header lines of about 1000 bytes each make a head of roughly 400 KB, after which the
      // server hangs.
      for (int i = 0; i < 400; ++i)
        linhas += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
      return t::Roteiro{t::bytes("HTTP/1.1 200 OK\r\n" + linhas + "\r\n"), t::travar()};
    }
    return t::Roteiro{t::bytes("lixo que não é HTTP\r\n\r\n")};
  });
  for (const char* alvo : {"/fecha", "/lixo", "/cabeca-enorme"}) {
    Recebido f = buscar(c, servidor.url(alvo));
    ASSERT_TRUE(f.erro) << alvo;
    EXPECT_EQ(f.erro->texto(), "error sending request for url (" + servidor.url(alvo) + ")");
  }
  // TLS towards a server that speaks plain HTTP and so never answers the handshake, which
  // counts towards the connect limit.
  std::string https = "https://127.0.0.1:" + std::to_string(servidor.porta()) + "/seguro";
  // A short connect limit, so the unanswered handshake fails in about half a second.
  Recebido tls = buscar(cliente({.limite_conexao = 500ms}), https);
  ASSERT_TRUE(tls.erro);
  EXPECT_EQ(tls.erro->texto(), "error sending request for url (" + https + ")");
}

// Relative, empty, non-HTTP and host-less URLs all fail when the request is built, with the
// builder error text.
TEST(ClienteHttp, UrlQueNaoEhAbsolutaNaoSaiDaMaquina) {
  Cliente c = cliente();
  for (const char* url : {"/manifest.json?t=1", "", "manifest.json", "ftp://127.0.0.1/x", "http://"}) {
    Recebido r = buscar(c, url);
    ASSERT_TRUE(r.erro) << url;
    EXPECT_EQ(r.erro->texto(), "builder error") << url;
  }
}

TEST(ClienteHttp, CorpoQueSeInterrompeEhErroDeDecodificacao) {
  t::ServidorHttp servidor([](const t::Requisicao& req) -> t::Acao {
    // Declares 100 bytes but sends only six. The other target ends its chunks without a final
    // chunk; both count as a body cut short.
    if (req.alvo == "/curto") return t::Resposta{.corpo = "metade", .comprimento_declarado = 100};
    return t::Roteiro{t::bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n"),
                      t::fechar()};
  });
  Cliente c = cliente();
  for (const char* alvo : {"/curto", "/blocos"}) {
    Recebido r = buscar(c, servidor.url(alvo));
    ASSERT_TRUE(r.erro) << alvo;
    EXPECT_EQ(r.erro->texto(), "error decoding response body") << alvo;
    // A body cut short is a decoding error after the head: status 200 and the part already
    // received reach the caller.
    EXPECT_FALSE(r.erro->antes_da_cabeca());
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.corpo.empty());
  }
}

TEST(ClienteHttp, LimiteDeLeituraEncerraSilencioAntesEDepoisDaCabeca) {
  t::ServidorHttp servidor([](const t::Requisicao& req) -> t::Acao {
    if (req.alvo == "/mudo") return t::Roteiro{t::travar()};
    if (req.alvo == "/lento")  // pieces 300 ms apart: slow but never silent for a second
      return t::Roteiro{t::bytes(t::cabeca(200, {{"Content-Length", "4"}})),
                        t::pausa(300ms),
                        t::bytes("a"),
                        t::pausa(300ms),
                        t::bytes("b"),
                        t::pausa(300ms),
                        t::bytes("c"),
                        t::pausa(300ms),
                        t::bytes("d"),
                        t::travar()};
    // The default branch, /silencio here, declares 9 bytes, sends 3 and hangs. After about a
    // second of silence, the read limit ends it with a body error, and abc has been delivered.
    return t::Roteiro{t::bytes(t::cabeca(200, {{"Content-Length", "9"}})), t::bytes("abc"), t::travar()};
  });
  Cliente c = cliente({.limite_leitura = 1s});

  auto inicio = std::chrono::steady_clock::now();
  Recebido r = buscar(c, servidor.url("/silencio"));
  auto duracao = std::chrono::steady_clock::now() - inicio;
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->texto(), "error decoding response body");
  EXPECT_FALSE(r.erro->limite_total_esgotado);  // the read limit, not the whole-request one
  EXPECT_EQ(r.corpo, "abc");
  EXPECT_GE(duracao, 900ms);
  EXPECT_LT(duracao, 10s);

  // Silence before any head is reported as a send error, not a body error.
  Recebido mudo = buscar(c, servidor.url("/mudo"));
  ASSERT_TRUE(mudo.erro);
  EXPECT_EQ(mudo.erro->texto(), "error sending request for url (" + servidor.url("/mudo") + ")");

  // Four pauses of 300 ms add up to 1.2 s, more than the 1 s read limit, yet no single gap reaches
  // it, so the body completes. The limit bounds each silence, not the whole transfer.
  Recebido lento = buscar(c, servidor.url("/lento"));
  EXPECT_FALSE(lento.erro) << lento.erro->texto();
  EXPECT_EQ(lento.corpo, "abcd");
}

TEST(ClienteHttp, LimiteTotalEncerraCorpoSemFim) {
  t::ServidorHttp servidor([](const t::Requisicao&) -> t::Acao {
    return t::Roteiro{t::bytes(t::cabeca(200)), t::corpo_sem_fim()};
  });
  // limite_total ends a body that never stops. The flag tells this apart from the read limit, and
  // some bytes arrive first.
  Cliente c = cliente({.limite_total = 1s});
  std::size_t recebidos = 0;
  auto r = c.get({.url = servidor.url("/"), .ao_receber_pedaco = [&](std::string_view p) {
                    recebidos += p.size();
                    return true;
                  }});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "error decoding response body");
  EXPECT_TRUE(r.error().limite_total_esgotado);
  EXPECT_GT(recebidos, 0u);
}

TEST(ClienteHttp, CabecasInterinasNaoContamComoDados) {
  const std::string continua = "HTTP/1.1 100 Continue\r\n\r\n";
  t::ServidorHttp servidor([&](const t::Requisicao& req) -> t::Acao {
    // Repeats a 100 Continue head every 100 ms and never sends a final head.
    if (req.alvo == "/gotejando") return t::Roteiro{t::repetir(continua, 100ms)};
    return t::Roteiro{t::bytes(continua + "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"),
                      t::bytes(t::cabeca(200, {{"Content-Length", "2"}, {"X-Final", "sim"}})),
                      t::bytes("ok")};
  });
  Cliente c = cliente({.limite_leitura = 1s});

  // A head that never comes is silence, however many interim heads stand in for it.
  Recebido gotejando = buscar(c, servidor.url("/gotejando"));
  ASSERT_TRUE(gotejando.erro);
  EXPECT_EQ(gotejando.erro->texto(), "error sending request for url (" + servidor.url("/gotejando") + ")");
  EXPECT_EQ(gotejando.status, 0);

  // Only the final 200 head reaches the callback; fields from the 103 head, such as Link, are not
  // merged into it.
  std::optional<qv::http::Cabeca> final;
  auto r = c.get({.url = servidor.url("/"), .ao_receber_cabeca = [&](const qv::http::Cabeca& cab) {
                    final = cab;
                    return true;
                  }});
  ASSERT_TRUE(r) << r.error().texto();
  ASSERT_TRUE(final);
  EXPECT_EQ(final->status, 200);
  EXPECT_EQ(final->cabecalho("X-Final"), "sim");
  EXPECT_FALSE(final->cabecalho("Link"));
}

TEST(ClienteHttp, LimiteDoCorpoPelaCabecaOuPeloQueChega) {
  constexpr std::uint64_t LIMITE = 100'000;
  struct Caso {
    const char* nome;
    t::Acao acao;
    bool excede;
    long status;
  };
  // Exactly LIMITE bytes pass. LIMITE + 1 fails both when the length is declared up front and when
  // it is found by counting chunks or bytes until close.
  const Caso casos[] = {
      {"no limite", t::Resposta{.corpo = std::string(LIMITE, 'a')}, false, 200},
      {"em blocos no limite",
       t::Resposta{.corpo = std::string(LIMITE, 'a'), .enquadramento = t::Enquadramento::blocos}, false, 200},
      {"um byte além",
       t::Resposta{.corpo = std::string(LIMITE + 1, 'a'), .enquadramento = t::Enquadramento::blocos}, true,
       200},
      {"declarado um byte além", t::Resposta{.corpo = std::string(LIMITE + 1, 'a')}, true, 200},
      {"declarado além", t::Resposta{.corpo = "a", .comprimento_declarado = 1ull << 40}, true, 200},
      {"sem fim até fechar", t::Roteiro{t::bytes(t::cabeca(200)), t::corpo_sem_fim()}, true, 200},
      {"sem fim em blocos",
       t::Roteiro{t::bytes(t::cabeca(200, {{"Transfer-Encoding", "chunked"}})),
                  t::repetir("4000\r\n" + std::string(0x4000, 'x') + "\r\n", 0ms)},
       true, 200},
      // The caller's verdict on the head comes first: a refused head is no excess.
      {"404 declarado além", t::Resposta{.status = 404, .corpo = "a", .comprimento_declarado = 1ull << 40},
       false, 404},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    t::ServidorHttp servidor([&](const t::Requisicao&) { return caso.acao; });
    Cliente c = cliente();
    long status = 0;
    std::uint64_t recebidos = 0;
    auto r = c.get({.url = servidor.url("/"),
                    .ao_receber_cabeca =
                        [&](const qv::http::Cabeca& cab) {
                          status = cab.status;
                          return cab.sucesso();
                        },
                    .ao_receber_pedaco =
                        [&](std::string_view p) {
                          recebidos += p.size();
                          return true;
                        },
                    .limite_corpo = LIMITE});
    EXPECT_EQ(status, caso.status);
    // Bytes counted past the limit never reach the caller, so recebidos stays within LIMITE in
    // every case.
    EXPECT_LE(recebidos, LIMITE);
    if (caso.excede) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().tipo, TipoErro::excesso);
      EXPECT_EQ(r.error().texto(), "response body too large");
      EXPECT_FALSE(r.error().antes_da_cabeca());
    } else {
      ASSERT_TRUE(r) << r.error().texto();
      // A refused head delivers no body, so the 404 case receives 0 bytes.
      EXPECT_EQ(recebidos, caso.status == 200 ? LIMITE : 0);
    }
  }
}

TEST(ClienteHttp, ComprimentoQuePassaDe64BitsOuDivergeEhCabecaIlegivel) {
  // The server keeps the connection open: only the head itself can end these requests early.
  struct Caso {
    std::vector<std::string> comprimentos;  // one Content-Length field each, in order
    std::optional<std::uint64_t> lido;      // unset: a head that cannot be read
  };
  constexpr std::uint64_t MAXIMO = std::numeric_limits<std::int64_t>::max();
  // A length above the largest signed 64-bit value, or Content-Length values that disagree, make
  // the head unreadable. Equal repeats, in separate fields or in one comma list, read as one
  // value.
  const Caso casos[] = {
      {{"99999999999999999999999"}, {}},
      {{"9223372036854775808"}, {}},
      {{"+18446744073709551616"}, {}},
      {{"99999999999999999999999 bytes"}, {}},
      {{"9223372036854775807"}, MAXIMO},
      {{"+9223372036854775807"}, MAXIMO},
      {{"1000", "1000"}, 1000},
      {{"1000, 1000"}, 1000},
      {{"1000", "100000"}, {}},  // the larger last
      {{"100000", "1000"}, {}},  // the larger first
      {{"1000, 100000"}, {}},
      {{"9223372036854775807", "99999999999999999999999"}, {}},
  };
  for (const auto& caso : casos) {
    qv::http::Cabecalhos campos;
    std::string nome;
    for (const auto& c : caso.comprimentos) {
      campos.emplace_back("Content-Length", c);
      nome += "[" + c + "]";
    }
    SCOPED_TRACE(nome);
    t::ServidorHttp servidor([&](const t::Requisicao& req) -> t::Acao {
      if (req.alvo == "/desvio") {  // a redirect's head is read the same way
        qv::http::Cabecalhos desvio = campos;
        desvio.emplace_back("Location", "/");
        return t::Roteiro{t::bytes(t::cabeca(302, desvio, "Found")), t::travar()};
      }
      return t::Roteiro{t::bytes(t::cabeca(200, campos)), t::travar()};
    });
    // The 1 s read limit ends the hanging connections when nothing else does.
    Cliente c = cliente({.limite_leitura = 1s});
    for (std::string alvo : {"/", "/desvio"}) {
      SCOPED_TRACE(alvo);
      std::optional<qv::http::Cabeca> entregue;
      // limite_corpo is 100, below every readable length here, so a readable head ends at once
      // with the body-too-large error instead of waiting on the hang.
      auto r = c.get({.url = servidor.url(alvo),
                      .ao_receber_cabeca =
                          [&](const qv::http::Cabeca& cab) {
                            entregue = cab;
                            return true;
                          },
                      .limite_corpo = 100});
      ASSERT_FALSE(r);
      if (!caso.lido) {
        EXPECT_EQ(r.error().texto(), "error sending request for url (" + servidor.url(alvo) + ")");
        EXPECT_TRUE(r.error().antes_da_cabeca());
        EXPECT_FALSE(entregue);
      } else {
        EXPECT_EQ(r.error().texto(), "response body too large");
        ASSERT_TRUE(entregue);
        EXPECT_EQ(entregue->comprimento, caso.lido);
      }
    }
  }
}

// A false from the pieces callback ends the request with success and completo false. A false from
// the head callback does the same before any body. An exception thrown from a callback comes out
// of get.
TEST(ClienteHttp, ChamadorPodePararCorpoECabeca) {
  t::ServidorHttp servidor([](const t::Requisicao& req) -> t::Acao {
    if (req.alvo == "/404") return t::Roteiro{t::bytes(t::cabeca(404, {}, "Not Found")), t::corpo_sem_fim()};
    return t::Roteiro{t::bytes(t::cabeca(200)), t::corpo_sem_fim()};
  });
  Cliente c = cliente();
  std::size_t recebidos = 0;
  auto r = c.get({.url = servidor.url("/"), .ao_receber_pedaco = [&](std::string_view p) {
                    recebidos += p.size();
                    return recebidos < 100000;
                  }});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->completo);
  // At least 100000, because the piece that crosses the threshold is counted whole before the
  // callback returns false.
  EXPECT_GE(recebidos, 100000u);

  bool leu_corpo = false;
  auto r404 = c.get({.url = servidor.url("/404"),
                     .ao_receber_cabeca = [](const qv::http::Cabeca& cab) { return cab.sucesso(); },
                     .ao_receber_pedaco = [&](std::string_view) { return leu_corpo = true; }});
  ASSERT_TRUE(r404);
  EXPECT_FALSE(r404->completo);
  EXPECT_EQ(r404->cabeca.status, 404);
  EXPECT_FALSE(leu_corpo);

  EXPECT_THROW(
      c.get({.url = servidor.url("/"),
             .ao_receber_pedaco = [](std::string_view) -> bool { throw std::runtime_error("disco"); }}),
      std::runtime_error);
}

// Four threads share one client for 100 requests. Each answer echoes its target, so a response
// handed to the wrong request would be caught.
TEST(ClienteHttp, VariasThreadsDividemUmPoolDeConexoes) {
  t::ServidorHttp servidor(
      [](const t::Requisicao& req) -> t::Acao { return t::Resposta{.corpo = req.alvo}; });
  Cliente c = cliente();
  constexpr int THREADS = 4, POR_THREAD = 25;
  std::atomic<int> certos{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < POR_THREAD; ++j) {
        std::string alvo = "/f/" + std::to_string(i) + "/" + std::to_string(j);
        Recebido r = buscar(c, servidor.url(alvo));
        if (!r.erro && r.status == 200 && r.corpo == alvo) ++certos;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(certos.load(), THREADS * POR_THREAD);
  EXPECT_EQ(servidor.requisicoes().size(), std::size_t(THREADS * POR_THREAD));
  // Accepted connections never exceed the thread count, so idle connections are reused across
  // threads instead of opened per request.
  EXPECT_LE(servidor.conexoes_aceitas(), std::size_t(THREADS));

  // A second client has a pool of its own.
  Cliente outro = cliente();
  ASSERT_FALSE(buscar(outro, servidor.url("/x")).erro);
  // The second client's request adds at most one accepted connection.
  EXPECT_LE(servidor.conexoes_aceitas(), std::size_t(THREADS + 1));
}

// A malformed proxy URL in the environment makes construction fail with the builder error.
TEST(ClienteHttp, ProxyDoAmbienteInvalidoEhErroDeConstrucao) {
  SemProxy limpo;
  t::VariavelAmbiente proxy("http_proxy", "http://[zz");
  auto c = Cliente::construir({});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().texto(), "builder error");
}

TEST(ClienteHttp, ProxyDoAmbienteEhUsado) {
  // The proxy gets the absolute URL as the request target; NO_PROXY exempts a host.
  t::ServidorHttp proxy([](const t::Requisicao& req) -> t::Acao { return t::Resposta{.corpo = req.alvo}; });
  SemProxy limpo;
  t::VariavelAmbiente var("HTTP_PROXY", proxy.url("").c_str());
  // An empty NO_PROXY exempts no host, so the request must go through the proxy.
  t::VariavelAmbiente sem("NO_PROXY", "");
  auto c = Cliente::construir({});
  ASSERT_TRUE(c);
  // A .invalid host cannot resolve, so the answer can only come from the proxy, which echoes the
  // absolute URL it was given as the target.
  Recebido r = buscar(*c, "http://patch.invalid/patch/manifest.json?t=3");
  ASSERT_FALSE(r.erro) << r.erro->texto();
  EXPECT_EQ(r.corpo, "http://patch.invalid/patch/manifest.json?t=3");
}

TEST(StatusHttp, FrasesPadraoEDesconhecidas) {
  struct Caso {
    long status;
    const char* texto;
  };
  // Known codes get their standard reason phrase; codes with none get the unknown placeholder, as
  // 599 and 299 show.
  for (auto [status, texto] :
       {Caso{200, "200 OK"}, Caso{304, "304 Not Modified"}, Caso{404, "404 Not Found"},
        Caso{500, "500 Internal Server Error"}, Caso{418, "418 I'm a teapot"}, Caso{425, "425 Too Early"},
        Caso{599, "599 <unknown status code>"}, Caso{299, "299 <unknown status code>"}}) {
    EXPECT_EQ(qv::http::status_com_frase(status), texto);
  }
}

}  // namespace
