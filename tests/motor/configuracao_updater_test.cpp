/*
 * Checks ler_configuracao_updater, which parses the updater's JSON settings into a struct. The
 * built-in configuration must give the same endpoints and key as configuracao_updater_padrao, and
 * other inputs must map each known field or fail with a message. The optional fields have
 * defaults: insecure transport, downgrades and signed versions default to off, and the mode
 * defaults to passive with no installer arguments.
 */
#include "patcher/configuracao_updater.hpp"

#include <gtest/gtest.h>

#include "casca/nucleo/contexto.hpp"

namespace {

TEST(ConfiguracaoUpdater, OObjetoDaConfiguracaoDaAsMesmasDefinicoes) {
  auto lida = qv::ler_configuracao_updater(qv::casca::configuracao_updater());
  ASSERT_TRUE(lida) << lida.error();
  const auto padrao = qv::configuracao_updater_padrao();
  EXPECT_EQ(lida->endpoints, padrao.endpoints);
  EXPECT_EQ(lida->pubkey, padrao.pubkey);
  // The built-in configuration turns insecure transport on, while the second input leaves it out
  // and so reads false.
  EXPECT_TRUE(lida->transporte_inseguro);
  EXPECT_EQ(lida->modo, qv::ModoInstalacao::passivo);
  EXPECT_TRUE(lida->argumentos_instalador.empty());
  EXPECT_FALSE(lida->exigir_versao_assinada);
  EXPECT_FALSE(lida->permitir_rebaixamento);
}

TEST(ConfiguracaoUpdater, LeOsOutrosValoresERecusaOQueNaoServe) {
  // Maps allowDowngrades, requireSignedVersion, and windows.installMode "quiet" to silencioso.
  // Unknown keys such as "outro" are skipped, even when they hold nested values.
  auto lida = qv::ler_configuracao_updater(
      R"({"endpoints":["https://a/x","https://b/y"],"pubkey":"k","allowDowngrades":true,"requireSignedVersion":true,
          "windows":{"installMode":"quiet","installerArgs":["/D=c"]},"outro":{"x":[1]}})");
  ASSERT_TRUE(lida) << lida.error();
  EXPECT_EQ(lida->endpoints, (std::vector<std::string>{"https://a/x", "https://b/y"}));
  EXPECT_FALSE(lida->transporte_inseguro);
  EXPECT_TRUE(lida->permitir_rebaixamento);
  EXPECT_TRUE(lida->exigir_versao_assinada);
  EXPECT_EQ(lida->modo, qv::ModoInstalacao::silencioso);
  EXPECT_EQ(lida->argumentos_instalador, std::vector<std::string>{"/D=c"});

  const std::pair<const char*, const char*> ruins[] = {
      {R"({"pubkey":"k"})", "missing field `endpoints`"},
      {R"({"endpoints":[]})", "missing field `pubkey`"},
      {R"({"endpoints":"https://a","pubkey":"k"})",
       "invalid type: string \"https://a\", expected a sequence"},
      {R"({"endpoints":[],"pubkey":"k","windows":{"installMode":"rapido"}})", "unknown variant `rapido`"},
      {R"({"endpoints":[],"pubkey":"k","dangerousInsecureTransportProtocol":"sim"})", "invalid type: string"},
      {R"({"endpoints":[],"pubkey":"k","pubkey":"k"})", "duplicate field `pubkey`"},
      {R"({"endpoints":[],"pubkey":"k"}x)", "trailing characters"},
  };
  for (const auto& [texto, erro] : ruins) {
    auto r = qv::ler_configuracao_updater(texto);
    ASSERT_FALSE(r) << texto;
    // Only the start of each message is compared, since the reader may append more, such as a
    // position.
    EXPECT_TRUE(r.error().starts_with(erro)) << r.error();
  }
}

}  // namespace
