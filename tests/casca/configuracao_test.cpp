#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "apoio/pasta_temporaria.hpp"
#include "casca/nucleo/ajustes_updater.hpp"
#include "casca/nucleo/contexto.hpp"
#include "casca/nucleo/icone.hpp"
#include "casca/nucleo/origem.hpp"
#include "casca/nucleo/scripts_pagina.hpp"
#include "casca/nucleo/z85.hpp"
#include "configuracao_build.hpp"
#include "patcher/autoatualizacao/minisign.hpp"

namespace {

using namespace qv::casca;

TEST(Z85, CodificaOVetorDaNormaEChavesDe20Caracteres) {
  const std::uint8_t ola[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85(ola), "HelloWorld");
  const std::uint8_t extremos[] = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(z85(extremos), "00000%nSc0");
  const auto a = nova_chave_canal(), b = nova_chave_canal();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_of("\"'\\ "), std::string::npos);
}

TEST(Configuracao, JanelaUnicaSemMolduraDe960Por540) {
  const auto c = configuracao_aplicacao();
  ASSERT_EQ(c.janelas.size(), 1u);
  const auto& j = c.janelas[0];
  EXPECT_EQ(j.rotulo, "main");
  EXPECT_EQ(j.titulo, "Quorvaline");
  EXPECT_EQ(j.pagina, "index.html");
  EXPECT_EQ(j.largura, 960);
  EXPECT_EQ(j.altura, 540);
  EXPECT_TRUE(j.criar_no_inicio && j.centralizada && j.minimizavel && j.fechavel && j.sombra && j.visivel);
  EXPECT_FALSE(j.redimensionavel || j.maximizavel || j.decoracoes || j.fora_da_barra_de_tarefas ||
               j.tela_cheia);
  EXPECT_EQ(c.identidade.nome_produto, "Quorvaline");
  EXPECT_EQ(c.identidade.versao, "1.0.3");
  EXPECT_EQ(c.pasta_pagina, "../ui");
}

TEST(Configuracao, PoliticaTrocaSoAOrigemDoCanal) {
  const auto c = configuracao_aplicacao();
  EXPECT_EQ(c.seguranca.politica,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src ipc: " +
                std::string(ORIGEM_CANAL));
  EXPECT_TRUE(c.seguranca.hashes_em_script && c.seguranca.hashes_em_estilo);
  EXPECT_FALSE(c.seguranca.congelar_prototipo);
}

TEST(Configuracao, UpdaterTemChavesOrdenadasEIgnoraAVariavelDePatch) {
  qv::teste::VariavelAmbiente patch("QUORVALINE_PATCH_URL", "http://127.0.0.1:1/outro");
  const auto c = configuracao_aplicacao();
  ASSERT_EQ(c.plugins.size(), 1u);
  const auto& u = c.plugins.at("updater");
  // The feed is the built-in patch base address's "/launcher/latest.json", on the same host.
  EXPECT_EQ(qv::config::UPDATER_ENDPOINT,
            std::string(qv::config::URL_PATCH_PADRAO) + "/launcher/latest.json");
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

TEST(Contexto, ReuneAtivosAcessoEScripts) {
  const qv::casca::ArquivoEmbutido nada[] = {{"/x", {}}};
  const auto ctx = build_app_context(TabelaAtivos(nada, {}, {}));
  ASSERT_TRUE(ctx.ativos);
  EXPECT_EQ(ctx.ativos->entradas().size(), 1u);
  EXPECT_EQ(ctx.acesso.permitidos.size(), 95u);
  EXPECT_EQ(ctx.acesso.manifestos.size(), 11u);
  ASSERT_EQ(ctx.scripts_pagina.size(), 1u);
  EXPECT_NE(ctx.scripts_pagina[0].find("plugin:updater|download_and_install"), std::string::npos);
  // icons/icon.ico stands in for the icon resource: its 32 × 32 image is the default icon.
  ASSERT_TRUE(ctx.icone_padrao);
  EXPECT_EQ(ctx.icone_padrao->largura, 32);
  EXPECT_EQ(ctx.icone_padrao->altura, 32);
  EXPECT_EQ(ctx.icone_padrao->rgba.size(), 32u * 32 * 4);
}

TEST(ScriptsPagina, NucleoLevaAChaveEORotulo) {
  const auto s = script_nucleo("abc", "main");
  // The key only as the argument of the outermost call, in no function's text.
  EXPECT_TRUE(s.ends_with("})(\"abc\");\n")) << s;
  EXPECT_EQ(s.find("abc"), s.rfind("abc"));
  EXPECT_NE(s.find("label: \"main\""), std::string::npos);
  EXPECT_EQ(s.find("CHAVE"), std::string::npos);
  EXPECT_EQ(s.find("ROTULO"), std::string::npos);
}

TEST(ScriptsPagina, NomesDeEventoRestritos) {
  for (const char* ok : {"progresso", "a-b/c:d_E9"}) EXPECT_TRUE(nome_evento_valido(ok)) << ok;
  for (const char* ruim : {"", "pro gresso", "a.b", "ação", "x\"y", "a\\b"})
    EXPECT_FALSE(nome_evento_valido(ruim)) << ruim;
}

// --- the default window icon ---

// A 32- or 24-bit BMP icon image of n × n: colour pixels as BGRA (top row first) and the
// AND mask as one flag per pixel (true = white).
std::vector<std::uint8_t> imagem_dib(int n, int bits, const std::vector<std::uint8_t>& bgra,
                                     const std::vector<bool>& branco) {
  auto u16 = [](std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(x & 0xff), v.push_back(x >> 8 & 0xff);
  };
  auto u32 = [&](std::vector<std::uint8_t>& v, unsigned x) { u16(v, x & 0xffff), u16(v, x >> 16); };
  std::vector<std::uint8_t> d;
  u32(d, 40), u32(d, n), u32(d, 2 * n), u16(d, 1), u16(d, bits), u32(d, 0);
  for (int i = 0; i < 5; ++i) u32(d, 0);
  const std::size_t passo = (n * bits + 31) / 32 * 4, passo_m = (n + 31) / 32 * 4;
  for (int y = n - 1; y >= 0; --y) {
    std::vector<std::uint8_t> linha(passo);
    for (int x = 0; x < n; ++x) std::memcpy(&linha[x * bits / 8], &bgra[(y * n + x) * 4], bits / 8);
    d.insert(d.end(), linha.begin(), linha.end());
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<std::uint8_t> linha(passo_m);
    for (int x = 0; x < n; ++x)
      if (branco[y * n + x]) linha[x / 8] |= 0x80 >> (x % 8);
    d.insert(d.end(), linha.begin(), linha.end());
  }
  return d;
}

std::vector<std::uint8_t> arquivo_ico(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& imagens) {
  std::vector<std::uint8_t> ico = {0, 0, 1, 0, static_cast<std::uint8_t>(imagens.size()), 0};
  std::size_t posicao = 6 + 16 * imagens.size();
  for (const auto& [n, dib] : imagens) {
    const std::uint8_t e[16] = {static_cast<std::uint8_t>(n == 256 ? 0 : n),
                                static_cast<std::uint8_t>(n == 256 ? 0 : n),
                                0,
                                0,
                                1,
                                0,
                                32,
                                0,
                                static_cast<std::uint8_t>(dib.size()),
                                static_cast<std::uint8_t>(dib.size() >> 8),
                                static_cast<std::uint8_t>(dib.size() >> 16),
                                0,
                                static_cast<std::uint8_t>(posicao),
                                static_cast<std::uint8_t>(posicao >> 8),
                                static_cast<std::uint8_t>(posicao >> 16),
                                0};
    ico.insert(ico.end(), e, e + 16);
    posicao += dib.size();
  }
  for (const auto& [_, dib] : imagens) ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

TEST(IconePadrao, PixelsViramRgbaEAlfaZeroUsaAMascara) {
  // Two pixels: BGRA (1,2,3,A) and (4,5,6,A); mask black then white.
  const std::vector<std::uint8_t> mascara = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0};
  EXPECT_EQ(pixels_icone({1, 2, 3, 0, 4, 5, 6, 0}, mascara),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
  EXPECT_EQ(pixels_icone({1, 2, 3, 7, 4, 5, 6, 0}, mascara),
            (std::vector<std::uint8_t>{3, 2, 1, 7, 6, 5, 4, 0}));
  // A mask shorter than the image only changes the pixels present in both.
  EXPECT_EQ(pixels_icone({1, 2, 3, 0, 4, 5, 6, 0}, std::vector<std::uint8_t>{0, 0, 0, 0}),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(IconePadrao, TamanhoDoSistemaOu32) {
  EXPECT_EQ(tamanho_icone(48), 48);
  EXPECT_EQ(tamanho_icone(0), 32);
  EXPECT_EQ(tamanho_icone(-1), 32);
}

TEST(IconePadrao, CarregaExatamenteOTamanhoPedidoDoArquivoIco) {
  auto imagem = [](int n, int bits, std::uint8_t alfa) {
    std::vector<std::uint8_t> bgra;
    std::vector<bool> branco;
    for (int i = 0; i < n * n; ++i) {
      bgra.insert(bgra.end(), {static_cast<std::uint8_t>(i), 20, 30, alfa});
      branco.push_back(i % 3 == 0);
    }
    return std::pair{imagem_dib(n, bits, bgra, branco), bgra};
  };
  const auto [d32, p32] = imagem(32, 32, 200);
  const auto [d48, p48] = imagem(48, 24, 0);
  const auto ico = arquivo_ico({{32, d32}, {48, d48}});

  const auto i32 = icone_padrao(ico, tamanho_icone(0));
  ASSERT_TRUE(i32);
  EXPECT_EQ(i32->largura, 32);
  EXPECT_EQ(i32->altura, 32);
  ASSERT_EQ(i32->rgba.size(), 32u * 32 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(i32->rgba.begin(), i32->rgba.begin() + 8),
            (std::vector<std::uint8_t>{30, 20, 0, 200, 30, 20, 1, 200}));

  // 24-bit colour has no alpha: white mask pixels (every third) are transparent.
  const auto i48 = icone_padrao(ico, tamanho_icone(48));
  ASSERT_TRUE(i48);
  EXPECT_EQ(i48->largura, 48);
  for (int i : {0, 1, 2, 3, 48 * 48 - 1}) {
    EXPECT_EQ(i48->rgba[i * 4], 30) << i;
    EXPECT_EQ(i48->rgba[i * 4 + 2], static_cast<std::uint8_t>(i)) << i;
    EXPECT_EQ(i48->rgba[i * 4 + 3], i % 3 == 0 ? 0 : 255) << i;
  }

  EXPECT_FALSE(icone_padrao(ico, 64));  // no image of that size
  auto mono = imagem_dib(16, 32, std::vector<std::uint8_t>(16 * 16 * 4), std::vector<bool>(256));
  mono[14] = 1;  // a monochrome image
  EXPECT_FALSE(icone_padrao(arquivo_ico({{16, mono}}), 16));
  auto truncado = ico;
  truncado.resize(ico.size() - 10);
  EXPECT_FALSE(icone_padrao(truncado, 48));
  EXPECT_FALSE(icone_padrao(std::vector<std::uint8_t>{1, 2, 3}, 32));
}

}  // namespace
