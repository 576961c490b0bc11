/*
 * Checks how download progress becomes the "progresso" event. json_progresso must write five keys
 * in a fixed order with no spaces and with JSON escapes. emitir_progresso must not fail when an
 * emission is refused. reportar_progresso runs against Cenario's fake clock, so each tick's bytes,
 * file name, speed and stop can be traced exactly. The last test runs the reporter on its own
 * thread with the real clock and checks only the tick spacing and that it stops about one tick
 * after `fim`.
 */
#include "patcher/atualizacao/progresso.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apoio/aplicacao_teste.hpp"

namespace {

using namespace std::chrono_literals;
using qv::Progresso;
using qv::ProgressoDownload;
using qv::teste::AplicacaoGravadora;

// The largest 64-bit count: it must print in full, and it drives the clamping and saturation
// cases.
constexpr std::uint64_t MAXIMO = std::numeric_limits<std::uint64_t>::max();

TEST(ProgressoJson, ChavesNaOrdemSemEspacos) {
  struct Caso {
    Progresso progresso;
    std::string json;
  };
  const Caso casos[] = {
      {{"conectando", 0, 0, "", 0},
       R"({"fase":"conectando","feito":0,"total":0,"arquivo":"","velocidade":0})"},
      {{"baixando", 5, MAXIMO, "dados/mapa.bin", 1234},
       R"({"fase":"baixando","feito":5,"total":18446744073709551615,"arquivo":"dados/mapa.bin","velocidade":1234})"},
      {{"verificando", 50, 51, "a\"b\\c\n\x01", 0},
       R"({"fase":"verificando","feito":50,"total":51,"arquivo":"a\"b\\c\n\u0001","velocidade":0})"},
      {{"launcher", 0, 0, "ação/ü", 0},
       R"({"fase":"launcher","feito":0,"total":0,"arquivo":"ação/ü","velocidade":0})"},
  };
  for (const auto& caso : casos) EXPECT_EQ(qv::json_progresso(caso.progresso), caso.json);
}

TEST(EmitirProgresso, EnviaProgressoEIgnoraFalhas) {
  AplicacaoGravadora app;
  // Two events in the list afterwards show that the refused call neither threw nor stopped the
  // next emission.
  app.recusar_emissoes(true);
  qv::emitir_progresso(app, "conectando", 0, 0, "", 0);  // refused: nothing to report back
  app.recusar_emissoes(false);
  qv::emitir_progresso(app, Progresso{"pronto", 7, 7, "", 0});
  auto eventos = app.eventos();
  ASSERT_EQ(eventos.size(), 2u);
  EXPECT_EQ(eventos[0].nome, "progresso");
  EXPECT_EQ(eventos[1].payload, R"({"fase":"pronto","feito":7,"total":7,"arquivo":"","velocidade":0})");
}

// Drives the reporter tick by tick: time moves only when it sleeps, and `a_cada_tique` runs
// inside each sleep (cycle 1, 2, ...) to play the downloads.
struct Cenario {
  std::shared_ptr<AplicacaoGravadora> app = std::make_shared<AplicacaoGravadora>();
  std::shared_ptr<ProgressoDownload> registro = std::make_shared<ProgressoDownload>();
  std::chrono::steady_clock::time_point agora{};
  int ciclos = 0;
  std::function<void(int)> a_cada_tique;

  // Runs the reporter on this thread until it returns, which these tests bring about by setting
  // `fim` from `a_cada_tique`; the payloads are then parsed in emission order.
  std::vector<Progresso> rodar(std::uint64_t total) {
    qv::TemposReporter tempos{.tique = 200ms,
                              .agora = [this] { return agora; },
                              .dormir =
                                  [this](std::chrono::milliseconds d) {
                                    agora += d;
                                    ++ciclos;
                                    if (a_cada_tique) a_cada_tique(ciclos);
                                  }};
    qv::reportar_progresso(app, registro, total, tempos);
    std::vector<Progresso> saida;
    for (const auto& payload : app->payloads("progresso")) saida.push_back(ler(payload));
    return saida;
  }

  // The reporter's own payloads are fixed-form, so reading them back by position is enough.
  static Progresso ler(const std::string& json) {
    auto numero = [&](const std::string& chave) {
      // Skips the opening quote, the key, the closing quote and the colon (key length + 3), so for
      // `"feito":5,` stoull starts at 5 and stops at the comma.
      auto p = json.find("\"" + chave + "\":") + chave.size() + 3;
      return std::stoull(json.substr(p));
    };
    // 11 is the length of `"arquivo":"`; the name ends at the next quote, so a name with an
    // escaped quote would be cut short, which is why that name is checked on the raw payload.
    auto a = json.find("\"arquivo\":\"") + 11;
    // The phase is filled in as "baixando", not parsed.
    return Progresso{"baixando", numero("feito"), numero("total"), json.substr(a, json.find('"', a) - a),
                     numero("velocidade")};
  }
};

TEST(ReportarProgresso, VelocidadeDaJanelaDeUmSegundo) {
  Cenario c;
  // 1000 bytes per tick for 5 ticks, 2000 for 5 more, nothing for 5, then the end.
  c.a_cada_tique = [&](int ciclo) {
    if (ciclo <= 5)
      c.registro->baixado += 1000;
    else if (ciclo <= 10)
      c.registro->baixado += 2000;
    if (ciclo == 2) c.registro->definir_arquivo_atual("a/um.bin");
    if (ciclo == 7) c.registro->definir_arquivo_atual("b/\"dois\".bin");
    if (ciclo == 16) c.registro->fim = true;
  };
  auto ev = c.rodar(1'000'000);
  ASSERT_EQ(ev.size(), 16u);  // the cycle under way when `fim` is set still reports
  std::vector<std::uint64_t> velocidades, feitos;
  for (const auto& p : ev) {
    velocidades.push_back(p.velocidade);
    feitos.push_back(p.feito);
    EXPECT_EQ(p.total, 1'000'000u);
  }
  EXPECT_EQ(velocidades, (std::vector<std::uint64_t>{0, 0, 0, 0, 5000, 5000, 5000, 5000, 5000, 10000, 10000,
                                                     10000, 10000, 10000, 0, 0}));
  EXPECT_EQ(feitos[0], 1000u);
  // Event i follows cycle i + 1, so event 15 comes after cycle 16: 5 × 1000 + 5 × 2000 = 15000
  // bytes.
  EXPECT_EQ(feitos[15], 15000u);
  EXPECT_EQ(ev[0].arquivo, "");
  EXPECT_EQ(ev[1].arquivo, "a/um.bin");
  EXPECT_NE(c.app->payloads("progresso")[6].find(R"("arquivo":"b/\"dois\".bin")"), std::string::npos);
}

TEST(ReportarProgresso, FeitoPresoAoTotalEVelocidadeSemValoresAbsurdos) {
  Cenario acima;
  acima.a_cada_tique = [&](int ciclo) {
    acima.registro->baixado += 700;
    if (ciclo == 3) acima.registro->fim = true;
  };
  auto ev = acima.rodar(1000);
  ASSERT_EQ(ev.size(), 3u);
  // `feito` is held at `total`: 700, then 1400 and 2100 both report 1000.
  EXPECT_EQ(ev[0].feito, 700u);
  EXPECT_EQ(ev[1].feito, 1000u);
  EXPECT_EQ(ev[2].feito, 1000u);

  // A failed attempt takes its bytes back: the window that ends below its start gives 0.
  Cenario desce;
  desce.a_cada_tique = [&](int ciclo) {
    if (ciclo == 1) desce.registro->baixado += 5000;
    if (ciclo == 6) desce.registro->baixado -= 5000;
    if (ciclo == 10) desce.registro->fim = true;
  };
  ev = desce.rodar(10000);
  ASSERT_EQ(ev.size(), 10u);
  // The window closing at cycle 5 goes 0 → 5000, so 5000; the one closing at cycle 10 goes 5000 →
  // 0, so 0 instead of a wrapped-around value.
  EXPECT_EQ(ev[4].velocidade, 5000u);
  EXPECT_EQ(ev[5].feito, 0u);
  EXPECT_EQ(ev[9].velocidade, 0u);

  // More than 2^64 - 1 bytes per second saturates instead of overflowing.
  Cenario enorme;
  enorme.a_cada_tique = [&](int ciclo) {
    if (ciclo == 1) enorme.registro->baixado = MAXIMO;
    if (ciclo == 5) enorme.registro->fim = true;
  };
  ev = enorme.rodar(10);
  ASSERT_EQ(ev.size(), 5u);
  // All MAXIMO bytes arrive within the first window, so the speed is the top value while `feito`
  // stays held at 10.
  EXPECT_EQ(ev[4].velocidade, MAXIMO);
  EXPECT_EQ(ev[4].feito, 10u);
}

TEST(ReportarProgresso, NadaABaixarDaZeroOuUmEvento) {
  Cenario antes;
  // With `fim` already set, no tick runs and nothing is sent; set during the first sleep, that
  // tick still reports, all zeros.
  antes.registro->fim = true;
  EXPECT_TRUE(antes.rodar(0).empty());

  Cenario durante;
  durante.a_cada_tique = [&](int) { durante.registro->fim = true; };
  auto ev = durante.rodar(0);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(durante.app->payloads("progresso")[0],
            R"({"fase":"baixando","feito":0,"total":0,"arquivo":"","velocidade":0})");
}

TEST(ReportarProgresso, ComRelogioRealTerminaUmTiqueDepoisDoFim) {
  auto app = std::make_shared<AplicacaoGravadora>();
  auto registro = std::make_shared<ProgressoDownload>();
  registro->baixado = 42;
  std::thread reporter([&] { qv::reportar_progresso(app, registro, 100); });
  // Two events prove the loop is running before `fim` is set; `marcados` counts what came before
  // the flag, so only the tick under way may add one more.
  ASSERT_TRUE(app->esperar_eventos(2));
  registro->fim = true;
  auto marcados = app->eventos().size();
  reporter.join();
  auto eventos = app->eventos();
  EXPECT_LE(eventos.size(), marcados + 1);
  EXPECT_GE(eventos[1].quando - eventos[0].quando, 190ms);
  EXPECT_EQ(eventos[0].payload, R"({"fase":"baixando","feito":42,"total":100,"arquivo":"","velocidade":0})");
}

}  // namespace
