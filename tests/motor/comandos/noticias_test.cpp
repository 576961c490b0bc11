/*
 * Tests noticias(), which fetches noticias.json under the base URL in QUORVALINE_PATCH_URL and
 * returns the document as compact JSON with sorted keys, or the text "null" on any failure. Each
 * case starts a local test HTTP server with a scripted response and points the variable at it. The
 * cases fix the bounds: nesting of at most 64 levels, a body of at most 1 MiB, and a time limit
 * passed as noticias' argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"
#include "patcher/comandos/fundo.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

struct Caso {
  std::string corpo;
  std::string resposta;
};

TEST(Noticias, DevolveODocumentoCompactoComChavesOrdenadas) {
  // The deepest and the largest document that still counts as news.
  const std::string fundo = std::string(64, '[') + std::string(64, ']');
  std::string grande = "[\"";
  // The 1024*1024-4 letters plus the four bytes of [" and "] make exactly 1 MiB. The failing case
  // uses -3, one byte over.
  grande += std::string(1024 * 1024 - 4, 'n');
  grande += "\"]";
  const std::vector<Caso> casos = {
      {"[]", "[]"},
      {" \t\r\n[ ]\n", "[]"},
      {"{\"b\":1, \"a\":{\"d\":[true,null], \"c\":\"x\\u00e9\"}, \"B\":false}",
       "{\"B\":false,\"a\":{\"c\":\"x\xC3\xA9\",\"d\":[true,null]},\"b\":1}"},
      {"[0,-1,1.5,18446744073709551615,-9223372036854775808]",
       "[0,-1,1.5,18446744073709551615,-9223372036854775808]"},
      {"\"\\/\\u001f\\u007f\\\"\\\\\\b\"", "\"/\\u001f\x7F\\\"\\\\\\b\""},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"null", "null"},
      {fundo, fundo},
      {"[\"[[[[\"," + fundo.substr(1), "[\"[[[[\"," + fundo.substr(1)},
      {grande, grande},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.corpo.substr(0, 80));
    teste::ServidorHttp servidor(
        [&](const teste::Requisicao&) -> teste::Acao { return teste::Resposta{.corpo = caso.corpo}; });
    // The trailing slashes of the base collapse, as the request target shows: one slash before
    // noticias.json.
    teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", servidor.url("/patch//").c_str()};
    EXPECT_EQ(noticias(), caso.resposta);

    auto requisicoes = servidor.requisicoes();
    ASSERT_EQ(requisicoes.size(), 1u);
    EXPECT_EQ(requisicoes[0].alvo, "/patch/noticias.json");
    EXPECT_FALSE(requisicoes[0].cabecalho("user-agent").has_value());
    EXPECT_EQ(requisicoes[0].cabecalho("accept"), "*/*");
  }
}

TEST(Noticias, QualquerFalhaDaNulo) {
  // Each failure gives "null": trailing data, a second value, a BOM, an empty body, invalid UTF-8,
  // a trailing comma, a comment, a non-200 status, a body shorter than its Content-Length, depth
  // 65, a body one byte over 1 MiB whether its size is declared or only seen in chunks, and a body
  // with no end.
  const std::vector<teste::Acao> acoes = {
      teste::Resposta{.corpo = "[1] x"},
      teste::Resposta{.corpo = "[1][2]"},
      teste::Resposta{.corpo = "\xEF\xBB\xBF[]"},
      teste::Resposta{.corpo = ""},
      teste::Resposta{.corpo = "[\"\xFF\"]"},
      teste::Resposta{.corpo = "[1,]"},
      teste::Resposta{.corpo = "{\"a\":1} /* */"},
      teste::Resposta{.status = 404, .corpo = "[]"},
      teste::Resposta{.status = 500, .corpo = "[]"},
      teste::Resposta{.corpo = "[1,2,3]", .comprimento_declarado = 100},
      // Past the bounds: nested too deep, or too large (declared, or as it arrives).
      teste::Resposta{.corpo = std::string(65, '[') + std::string(65, ']')},
      teste::Resposta{.corpo = "[\"" + std::string(1024 * 1024 - 3, 'n') + "\"]"},
      teste::Resposta{.corpo = "[\"" + std::string(1024 * 1024 - 3, 'n') + "\"]",
                      .enquadramento = teste::Enquadramento::blocos},
      teste::Roteiro{teste::bytes(teste::cabeca(200, {})), teste::corpo_sem_fim()},
  };
  for (std::size_t i = 0; i < acoes.size(); ++i) {
    SCOPED_TRACE("caso " + std::to_string(i));
    teste::ServidorHttp servidor([&](const teste::Requisicao&) { return acoes[i]; });
    teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", servidor.url("/patch").c_str()};
    EXPECT_EQ(noticias(), "null");
  }
}

TEST(Noticias, ServidorQueTravaDaNuloAoFimDoLimite) {
  // A stalled server gives "null" only when the limit runs out, and the 450ms lower bound checks
  // that it does not give up early.
  for (const auto& roteiro :
       {teste::Roteiro{teste::travar()},
        teste::Roteiro{teste::bytes(teste::cabeca(200, {{"Content-Length", "10"}})), teste::bytes("[1,"),
                       teste::travar()},
        // Endless, yet too slow to reach the size bound in time.
        teste::Roteiro{teste::bytes(teste::cabeca(200, {})), teste::repetir("[", 20ms)}}) {
    teste::ServidorHttp servidor([&](const teste::Requisicao&) -> teste::Acao { return roteiro; });
    teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", servidor.url("/patch").c_str()};
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(noticias(500ms), "null");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 450ms);
  }
}

TEST(Noticias, ComprimentoIlegivelDaNuloNaCabeca) {
  teste::ServidorHttp servidor([](const teste::Requisicao&) -> teste::Acao {
    // This Content-Length does not fit in 64 bits, so it is rejected while the head is read,
    // before the stalled body.
    return teste::Roteiro{teste::bytes(teste::cabeca(200, {{"Content-Length", "99999999999999999999999"}})),
                          teste::travar()};
  });
  teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", servidor.url("/patch").c_str()};
  // A whole-request limit far past the suite's time-out: only the head can end this one.
  EXPECT_EQ(noticias(1h), "null");
}

TEST(Noticias, EnderecoBaseVazioOuSemServidorDaNulo) {
  {
    teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", ""};
    EXPECT_EQ(noticias(), "null");
  }
  std::string fechado;
  {
    teste::ServidorHttp servidor([](const teste::Requisicao&) -> teste::Acao { return teste::Resposta{}; });
    // The URL outlives its server, so the request goes to a port nothing listens on.
    fechado = servidor.url("/patch");
  }
  teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", fechado.c_str()};
  EXPECT_EQ(noticias(), "null");
}

}  // namespace
}  // namespace qv
