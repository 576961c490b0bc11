#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "apoio/pasta_temporaria.hpp"
#include "casca/nucleo/acl.hpp"
#include "casca/nucleo/ajustes_updater.hpp"
#include "casca/nucleo/contexto.hpp"
#include "casca/nucleo/origem.hpp"
#include "casca/nucleo/recursos.hpp"
#include "casca/nucleo/servir.hpp"
#include "configuracao_build.hpp"
#include "patcher/autoatualizacao/minisign.hpp"

namespace {

using namespace qv::casca;

// The one window is the window the page's access list names, and it opens a page the launcher
// embeds. Its size, frame, title and position are checked on the real window (tests/janela).
TEST(Configuracao, JanelaUnicaEADaPaginaEAbreUmaPaginaEmbutida) {
  const auto c = configuracao_aplicacao();
  ASSERT_EQ(c.janelas.size(), 1u);
  const auto& j = c.janelas[0];
  EXPECT_TRUE(j.criar_no_inicio && j.visivel);
  const auto acesso = resolver_capacidade(manifestos_da_casca(), capacidade_pagina());
  const OrigemChamada da_janela{j.rotulo, j.rotulo, true, ""};
  for (const char* comando :
       {"plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging"})
    EXPECT_TRUE(verificar_acesso(acesso, comando, da_janela)) << comando;
  const auto pagina = servir_ativo(ARQUIVOS_EMBUTIDOS(), "/" + j.pagina, c.seguranca.politica);
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->chave, "/" + j.pagina);
  EXPECT_EQ(c.identidade.versao, informacao_pacote().versao.texto());
}

// The policy is a contract: the launcher's page is served with it, the channel's origin in
// connect-src and the served script's hash added.
TEST(Configuracao, PaginaServidaComAPoliticaEAOrigemDoCanal) {
  const auto c = configuracao_aplicacao();
  const auto tabela = ARQUIVOS_EMBUTIDOS();
  const auto pagina = servir_ativo(tabela, "/", c.seguranca.politica);
  ASSERT_TRUE(pagina);
  const auto hashes = tabela.hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(pagina->politica,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src ipc: " +
                std::string(ORIGEM_CANAL) + "; script-src 'self' " + std::string(hashes[0].texto));
}

TEST(Configuracao, UpdaterTemChavesOrdenadasEIgnoraAVariavelDePatch) {
  qv::teste::VariavelAmbiente patch("QUORVALINE_PATCH_URL", "http://127.0.0.1:1/outro");
  const auto c = configuracao_aplicacao();
  ASSERT_EQ(c.plugins.size(), 1u);
  const auto& u = c.plugins.at("updater");
#ifdef QV_TESTE_FEED_PADRAO
  // Left at its default, the feed is the built-in patch base address's "/launcher/latest.json",
  // on the same host. An operator's build may put it anywhere.
  EXPECT_EQ(qv::config::UPDATER_ENDPOINT,
            std::string(qv::config::URL_PATCH_PADRAO) + "/launcher/latest.json");
#endif
  EXPECT_EQ(u, "{\"dangerousInsecureTransportProtocol\":true,\"endpoints\":[\"" +
                   std::string(qv::config::UPDATER_ENDPOINT) + "\"],\"pubkey\":\"" +
                   std::string(qv::config::UPDATER_PUBKEY) + "\",\"windows\":{\"installMode\":\"passive\"}}");
}

TEST(Configuracao, AjustesDoUpdaterSaoLidosComoOPluginOsRecebe) {
  const auto lido = ler_ajustes_updater(configuracao_aplicacao().plugins.at("updater"));
  ASSERT_TRUE(lido) << lido.error();
  EXPECT_EQ(lido->endpoints, std::vector<std::string>{std::string(qv::config::UPDATER_ENDPOINT)});
  EXPECT_EQ(lido->pubkey, qv::config::UPDATER_PUBKEY);
  EXPECT_TRUE(lido->transporte_inseguro);
  EXPECT_EQ(lido->modo, qv::ModoInstalacao::passivo);
  EXPECT_TRUE(lido->argumentos_instalador.empty());
  EXPECT_FALSE(lido->exigir_versao_assinada);
  EXPECT_FALSE(lido->permitir_rebaixamento);
  EXPECT_TRUE(qv::ler_chave_minisign(lido->pubkey)) << "the built-in key is a minisign public key";

  const auto silencioso = ler_ajustes_updater(
      R"({"pubkey":"k","x":[1],"endpoints":["https://a/l.json","HTTPS://b/l.json"],"windows":{"installMode":"quiet"}})");
  ASSERT_TRUE(silencioso) << silencioso.error();
  EXPECT_EQ(silencioso->endpoints.size(), 2u);
  EXPECT_FALSE(silencioso->transporte_inseguro);
  EXPECT_EQ(silencioso->modo, qv::ModoInstalacao::silencioso);

  for (const char* ruim :
       {"", "[]", R"({"pubkey":"k"})", R"({"endpoints":[],"pubkey":"k"})",
        R"({"endpoints":["a"],"pubkey":1})",
        R"({"endpoints":["a"],"pubkey":"k","windows":{"installMode":"x"}})",
        R"({"endpoints":["a"],"pubkey":"k"} x)",
        // the start-up check: plain HTTP only with the insecure-transport switch
        R"({"endpoints":["https://a/l.json","http://b/l.json"],"pubkey":"k"})",
        R"({"endpoints":["http://a/l.json"],"pubkey":"k","dangerousInsecureTransportProtocol":false})"})
    EXPECT_FALSE(ler_ajustes_updater(ruim)) << ruim;
}

TEST(Configuracao, PacoteEIdentificador) {
  const auto p = informacao_pacote();
  EXPECT_EQ(p.nome, "Quorvaline");
  EXPECT_EQ(p.versao.texto(), "1.0.3");
  EXPECT_TRUE(p.versao.pre.empty() && p.versao.build.empty());
  EXPECT_EQ(p.autores, "");
  EXPECT_EQ(p.descricao, "Launcher com autopatcher do Quorvaline");
  EXPECT_EQ(p.nome_pacote, "quorvaline-launcher");
  // The operator's identifier: a reverse domain name of non-empty lower-case labels.
  const std::string id(qv::config::IDENTIFICADOR);
  EXPECT_GE(std::ranges::count(id, '.'), 1) << id;
  EXPECT_FALSE(id.starts_with('.') || id.ends_with('.') || id.find("..") != std::string::npos) << id;
  EXPECT_TRUE(std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  })) << id;
}

}  // namespace
