/*
 * Checks where patch downloads go and how they fail. url_base reads the patch variable, drops
 * trailing slashes, and falls back to the built-in address when the bytes are not valid UTF-8. The
 * manifest and signature URLs carry the same `t` stamp. baixar_bytes, using the client built from
 * opcoes_cliente_execucao, runs against a local test server whose routes in servidor_patch each
 * give one outcome. Each failure must come back as a fixed Portuguese sentence naming the URL that
 * was asked for.
 */
#include "patcher/atualizacao/servidor_patch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apoio/certificado_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"
#include "configuracao_build.hpp"

namespace {

using namespace std::chrono_literals;
namespace t = qv::teste;

TEST(UrlBase, VariavelDoAmbienteOuPadrao) {
  const std::string padrao(qv::config::URL_PATCH_PADRAO);
  struct Caso {
    const char* valor;  // nullptr: unset
    std::string esperado;
  };
  // Only trailing forward slashes go: a trailing space or backslash stays, and a value that is set
  // but empty or all slashes gives an empty base, not the default. Valid two-byte UTF-8 is kept,
  // while a lone 0xff byte, a cut-off sequence, an encoded surrogate, an overlong slash and a code
  // point above U+10FFFF each fall back to the default.
  const Caso casos[] = {
      {nullptr, padrao},
      {"http://127.0.0.1:8080/patch", "http://127.0.0.1:8080/patch"},
      {"http://h/patch//", "http://h/patch"},
      {"http://h/patch/ ", "http://h/patch/ "},  // only slashes are removed
      {"http://h/patch\\/", "http://h/patch\\"},
      {"", ""},
      {"///", ""},
      {"http://h/p\xc3\xa1tch/", "http://h/p\xc3\xa1tch"},
      {"http://h/\xff/", padrao},              // not UTF-8
      {"http://h/\xc3/", padrao},              // truncated sequence
      {"http://h/\xed\xa0\x80/", padrao},      // a surrogate
      {"http://h/\xc0\xaf/", padrao},          // an overlong "/"
      {"http://h/\xf4\x90\x80\x80/", padrao},  // past U+10FFFF
  };
  for (const auto& caso : casos) {
    // The variable is set, or unset for nullptr, only for this iteration's scope.
    t::VariavelAmbiente var(qv::VARIAVEL_URL_PATCH, caso.valor);
    EXPECT_EQ(qv::url_base(), caso.esperado) << (caso.valor ? caso.valor : "(unset)");
  }
}

TEST(UrlBase, PadraoEhHttpComCaminhoPatch) {
  std::string_view padrao = qv::config::URL_PATCH_PADRAO;
  EXPECT_TRUE(padrao.starts_with("http://"));
  EXPECT_TRUE(padrao.ends_with("/patch"));
}

TEST(UrlsDoManifesto, MesmoCarimboNasDuas) {
  EXPECT_EQ(qv::url_manifesto("http://h/patch", 1700000000), "http://h/patch/manifest.json?t=1700000000");
  EXPECT_EQ(qv::url_assinatura("http://h/patch", 0), "http://h/patch/manifest.json.sig?t=0");
  // An empty base leaves just the path and query.
  EXPECT_EQ(qv::url_manifesto("", 5), "/manifest.json?t=5");
}

TEST(ClienteExecucao, OpcoesDaExecucao) {
  auto opcoes = qv::opcoes_cliente_execucao();
  EXPECT_EQ(opcoes.agente_usuario, "QuorvalineLauncher/" + std::string(qv::config::VERSAO));
  EXPECT_EQ(opcoes.limite_conexao, 15s);
  EXPECT_EQ(opcoes.limite_leitura, 60s);
  // A whole transfer has no time cap; only connecting and reading are bounded.
  EXPECT_FALSE(opcoes.limite_total);
}

// The patch server of these tests: one route per behaviour.
t::Acao servidor_patch(const t::Requisicao& req) {
  const std::string& alvo = req.alvo;
  // "/r/3" answers 307 to "/r/2", and so on until "/r/0" returns the body.
  if (alvo.starts_with("/r/")) {  // /r/N redirects N times before the document
    int n = std::stoi(alvo.substr(3));
    if (n == 0) return t::Resposta{.corpo = "redirecionado"};
    return t::Resposta{.status = 307, .cabecalhos = {{"Location", "/r/" + std::to_string(n - 1)}}};
  }
  if (alvo.starts_with("/manifest.json?")) return t::Resposta{.corpo = "{\"versao\":\"1\"}\n"};
  if (alvo == "/sem-lf") return t::Resposta{.corpo = "{\"versao\":\"1\"}"};
  if (alvo == "/vazio") return t::Resposta{};
  if (alvo == "/304") return t::Resposta{.status = 304};
  // Sent as raw bytes: status 599 with an empty reason phrase.
  if (alvo == "/599") return t::Roteiro{t::bytes("HTTP/1.1 599 \r\nContent-Length: 0\r\n\r\n")};
  if (alvo == "/moved") return t::Resposta{.status = 302, .cabecalhos = {{"Location", "/404"}}};
  // Declares 500 bytes but gives only 5.
  if (alvo == "/quebra") return t::Resposta{.corpo = "{\"ver", .comprimento_declarado = 500};
  if (alvo.starts_with("/enorme?"))
    return t::Resposta{.corpo = "{", .comprimento_declarado = qv::LIMITE_DOCUMENTO + 1};
  if (alvo == "/sem-fim") return t::Roteiro{t::bytes(t::cabeca(200)), t::corpo_sem_fim()};
  if (alvo == "/silencio")
    return t::Roteiro{t::bytes(t::cabeca(200, {{"Content-Length", "10"}})), t::travar()};
  if (alvo == "/comprimento-ilegivel")
    return t::Roteiro{t::bytes(t::cabeca(200, {{"Content-Length", "99999999999999999999999"}})), t::travar()};
  // The server adds its own Content-Length after the given one.
  if (alvo == "/comprimento-repetido")
    return t::Resposta{.cabecalhos = {{"Content-Length", "14"}}, .corpo = "{\"versao\":\"1\"}"};
  // Declares 100 while the server's own header says 14, so the two lengths disagree.
  if (alvo == "/maior-primeiro")
    return t::Resposta{.cabecalhos = {{"Content-Length", "100"}}, .corpo = "{\"versao\":\"1\"}"};
  if (alvo == "/maior-por-ultimo")
    return t::Roteiro{
        t::bytes(t::cabeca(200, {{"Content-Length", "10"}, {"Content-Length", "100"}}) + "{\"versao\":"),
        t::travar()};
  return t::Resposta{.status = 404, .corpo = "não achei"};
}

TEST(BaixarBytes, TextosDeCadaDesfecho) {
  // Proxy variables are cleared so requests reach the local server directly.
  t::VariavelAmbiente sem_proxy("http_proxy", nullptr), sem_proxy_maiusculo("HTTP_PROXY", nullptr);
  t::ServidorHttp servidor(servidor_patch);
  std::string recusada;
  {
    // This server is gone once the block ends, so its URL leads nowhere and the request fails.
    t::ServidorHttp fechado(servidor_patch);
    recusada = fechado.url("/manifest.json?t=9");
  }
  auto opcoes = qv::opcoes_cliente_execucao();
  // A 1 s read limit lets "/silencio" fail quickly instead of waiting out 60 s.
  opcoes.limite_leitura = 1s;
  auto cliente = qv::construir_cliente_execucao(opcoes);
  ASSERT_TRUE(cliente);

  struct Caso {
    std::string url;
    std::expected<std::string, std::string> esperado;
  };
  auto erro = [](std::string texto) { return std::unexpected(std::move(texto)); };
  const std::string s = servidor.url("");
  // A 304 is an error like 404. The 302 of "/moved" is followed to "/404", yet the text names
  // "/moved". "/r/11" fails at its eleventh redirect, to "/r/0", while "/r/3" succeeds. A relative
  // URL fails before any connection. Short and stalled bodies both read as interrupted downloads.
  // Equal repeated lengths pass, while unequal or unreadable ones fail. A declared length over
  // LIMITE_DOCUMENTO is refused as too large.
  const Caso casos[] = {
      {s + "/manifest.json?t=12", "{\"versao\":\"1\"}\n"},
      {s + "/sem-lf", "{\"versao\":\"1\"}"},
      {s + "/vazio", ""},
      {s + "/r/3", "redirecionado"},
      {s + "/304", erro("O servidor de atualização respondeu 304 Not Modified em " + s + "/304.")},
      {s + "/404?t=1", erro("O servidor de atualização respondeu 404 Not Found em " + s + "/404?t=1.")},
      {s + "/599", erro("O servidor de atualização respondeu 599 <unknown status code> em " + s + "/599.")},
      {s + "/moved", erro("O servidor de atualização respondeu 404 Not Found em " + s + "/moved.")},
      {s + "/r/11",
       erro("Sem conexão com o servidor de atualização (error following redirect for url (" + s + "/r/0)).")},
      {recusada,
       erro("Sem conexão com o servidor de atualização (error sending request for url (" + recusada + ")).")},
      {"/manifest.json?t=1", erro("Sem conexão com o servidor de atualização (builder error).")},
      {s + "/quebra", erro("Download interrompido: error decoding response body")},
      {s + "/silencio", erro("Download interrompido: error decoding response body")},
      {s + "/comprimento-ilegivel",
       erro("Sem conexão com o servidor de atualização (error sending request for url (" + s +
            "/comprimento-ilegivel)).")},
      {s + "/comprimento-repetido", "{\"versao\":\"1\"}"},
      {s + "/maior-primeiro",
       erro("Sem conexão com o servidor de atualização (error sending request for url (" + s +
            "/maior-primeiro)).")},
      {s + "/maior-por-ultimo",
       erro("Sem conexão com o servidor de atualização (error sending request for url (" + s +
            "/maior-por-ultimo)).")},
      {s + "/enorme?t=2",
       erro("O servidor de atualização mandou um documento grande demais em " + s + "/enorme?t=2.")},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(qv::baixar_bytes(*cliente, caso.url), caso.esperado) << caso.url;
  }
  auto reqs = servidor.requisicoes();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].alvo, "/manifest.json?t=12");
  EXPECT_EQ(reqs[0].cabecalho("User-Agent"), "QuorvalineLauncher/" + std::string(qv::config::VERSAO));
  EXPECT_EQ(reqs[0].cabecalho("Accept"), "*/*");
}

TEST(BaixarBytes, DocumentoPedidoPorHttpsNaoSegueParaHttp) {
  // HTTPS and catch-all proxy variables are cleared as well.
  t::VariavelAmbiente sem_proxy("https_proxy", nullptr), sem_proxy_maiusculo("HTTPS_PROXY", nullptr),
      sem_proxy_geral("all_proxy", nullptr), sem_proxy_geral_maiusculo("ALL_PROXY", nullptr);
  const t::CertificadoTeste certificado;
  t::ServidorHttp claro(servidor_patch);
  t::ServidorHttp seguro(
      [&](const t::Requisicao& req) -> t::Acao {
        // The manifest route redirects to the same target on the plain HTTP server.
        if (req.alvo.starts_with("/manifest.json?"))
          return t::Resposta{.status = 302, .cabecalhos = {{"Location", claro.url(req.alvo)}}};
        return servidor_patch(req);
      },
      certificado);
  auto opcoes = qv::opcoes_cliente_execucao();
  // The test certificate is given to the client as an authority so the HTTPS server is accepted.
  opcoes.autoridades_tls = certificado.certificado;
  auto cliente = qv::construir_cliente_execucao(opcoes);
  ASSERT_TRUE(cliente);

  // Redirects that stay on HTTPS are followed.
  EXPECT_EQ(qv::baixar_bytes(*cliente, seguro.url("/r/2")), "redirecionado");
  const std::string url = seguro.url("/manifest.json?t=3");
  EXPECT_EQ(qv::baixar_bytes(*cliente, url),
            std::unexpected("Sem conexão com o servidor de atualização (error following redirect for url (" +
                            url + "))."));
  // The switch to plain HTTP is refused before any request reaches that server, and the error
  // names the HTTPS URL that was asked for.
  EXPECT_TRUE(claro.requisicoes().empty());
}

TEST(BaixarBytes, CorpoSemFimParaNoLimite) {
  t::VariavelAmbiente sem_proxy("http_proxy", nullptr), sem_proxy_maiusculo("HTTP_PROXY", nullptr);
  t::ServidorHttp servidor(servidor_patch);
  auto cliente = qv::construir_cliente_execucao();
  ASSERT_TRUE(cliente);
  const std::string url = servidor.url("/sem-fim");
  // A body with no end is cut at the 1 MiB bound and reported as too large.
  EXPECT_EQ(qv::baixar_bytes(*cliente, url, 1024 * 1024),
            std::unexpected("O servidor de atualização mandou um documento grande demais em " + url + "."));
  // A body of exactly the bound is whole.
  EXPECT_EQ(qv::baixar_bytes(*cliente, servidor.url("/sem-lf"), 14), "{\"versao\":\"1\"}");
}

TEST(BaixarBytes, CorpoNoLimiteNaoOcupaMaisQueOLimite) {
  t::VariavelAmbiente sem_proxy("http_proxy", nullptr), sem_proxy_maiusculo("HTTP_PROXY", nullptr);
  constexpr std::uint64_t LIMITE = 1'000'000;
  const std::string corpo(LIMITE, 'm');
  auto cliente = qv::construir_cliente_execucao();
  ASSERT_TRUE(cliente);
  // Each of the three body framings, sent in 1460-byte pieces, must yield exactly LIMITE bytes in
  // a buffer that never grew past LIMITE.
  for (auto enquadramento :
       {t::Enquadramento::comprimento, t::Enquadramento::blocos, t::Enquadramento::fechamento}) {
    SCOPED_TRACE(static_cast<int>(enquadramento));
    t::ServidorHttp servidor([&](const t::Requisicao&) -> t::Acao {
      return t::Resposta{.corpo = corpo, .enquadramento = enquadramento, .tamanho_bloco = 1460};
    });
    auto r = qv::baixar_bytes(*cliente, servidor.url("/manifest.json?t=1"), LIMITE);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, corpo);
    EXPECT_LE(r->capacity(), LIMITE);
  }
}

TEST(BaixarBytes, BaseVaziaNaoChegaARede) {
  // "/" trims to an empty base, so the manifest URL is relative and the client refuses it without
  // touching the network.
  t::VariavelAmbiente var(qv::VARIAVEL_URL_PATCH, "/");
  auto cliente = qv::construir_cliente_execucao();
  ASSERT_TRUE(cliente);
  EXPECT_EQ(qv::baixar_bytes(*cliente, qv::url_manifesto(qv::url_base(), 1)),
            std::unexpected(std::string("Sem conexão com o servidor de atualização (builder error).")));
}

}  // namespace
