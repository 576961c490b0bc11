/*
 * Tests the atualizar command through an injected ExecutorAtualizacao, plus status_servidor
 * against a local socket. The shared state is app->estado_.atualizando: a call that starts a run
 * sets it, and a call arriving while it is set is refused with OCUPADO without touching it. The
 * run clears it before its answer goes out, whether it succeeded, failed or threw. Arguments are
 * parsed before the flag is looked at, so invalid verificarTudo is reported with a fixed prefix
 * and neither runs nor changes the flag. A missing registered state is refused before the
 * arguments are read.
 */
#include "patcher/comandos/fundo.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/comandos_teste.hpp"
#include "apoio/soquete_local.hpp"
#include "patcher/base/descritor.hpp"
#include "patcher/comandos/despachante.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using teste::AplicacaoGravadora;
using teste::RespostaGravada;
using Resultado = std::expected<std::string, std::string>;

// Builds an error-valued Resultado so whole expected values can be compared with EXPECT_EQ.
Resultado erro(std::string texto) { return std::unexpected(std::move(texto)); }

// The refusal text any atualizar gets while another run holds the flag.
const std::string OCUPADO = "Já existe uma atualização em andamento.";

// An update run that waits until the test lets it end, and counts its starts.
struct RunControlada {
  // Counts executor entries; only the first fulfils comecou, because a second set_value on a
  // promise throws std::future_error.
  std::atomic<int> inicios{0};
  // Records which call's verificarTudo actually reached a run.
  std::atomic<bool> ultimo_verificar_tudo{false};
  std::promise<void> comecou;
  std::promise<std::expected<ResumoAtualizacao, std::string>> fim;
  // Declared after fim so fim exists when this is built. The shared_future lets several runs block
  // on and read the same result, which a plain future allows only once.
  std::shared_future<std::expected<ResumoAtualizacao, std::string>> fim_compartilhado{
      fim.get_future().share()};

  // The executor captures this, so RunControlada must outlive every run started with it.
  ExecutorAtualizacao executor() {
    return [this](std::shared_ptr<Aplicacao>, bool verificar_tudo) {
      ultimo_verificar_tudo = verificar_tudo;
      if (inicios++ == 0) comecou.set_value();
      // Blocks until the test sets fim, keeping the busy flag held meanwhile.
      return fim_compartilhado.get();
    };
  }
};

// Replaces only the atualizar body, so tratar_comando reaches the real atualizar with the
// controlled run.
CorposTarefas com_atualizar(ExecutorAtualizacao executor) {
  CorposTarefas corpos = corpos_tarefas_padrao();
  corpos.atualizar = [executor](Chamada& chamada) { return atualizar(chamada, executor); };
  return corpos;
}

TEST(Atualizar, SegundaChamadaERecusadaEnquantoAPrimeiraRoda) {
  auto app = std::make_shared<AplicacaoGravadora>();
  RunControlada run;
  const CorposTarefas corpos = com_atualizar(run.executor());

  RespostaGravada primeira;
  ASSERT_TRUE(tratar_comando(teste::chamada("atualizar", app, primeira, "{\"verificarTudo\":true}"), corpos));
  // Waiting until the run is inside the executor makes sure the flag is set before the second
  // call.
  run.comecou.get_future().wait();
  EXPECT_TRUE(app->estado_.atualizando.load());

  RespostaGravada segunda;
  ASSERT_TRUE(tratar_comando(teste::chamada("atualizar", app, segunda, "{\"verificarTudo\":false}"), corpos));
  auto recusa = segunda.esperar();
  ASSERT_TRUE(recusa.has_value());
  // The refusal arrives while the first run is still blocked.
  EXPECT_EQ(*recusa, erro(OCUPADO));
  // The refusal leaves the flag to the run in progress, which is still unanswered.
  EXPECT_TRUE(app->estado_.atualizando.load());
  EXPECT_FALSE(primeira.atual().has_value());
  EXPECT_EQ(run.inicios.load(), 1);
  // Still true from the first call: the second call's false never reached a run.
  EXPECT_TRUE(run.ultimo_verificar_tudo.load());

  // The summary must be serialized as JSON with quotes escaped and bytes written as the full
  // unsigned 64-bit value.
  run.fim.set_value(ResumoAtualizacao{
      .versao = "2.0 \"beta\"", .baixados = 3, .bytes = std::numeric_limits<std::uint64_t>::max()});
  auto resumo = primeira.esperar();
  ASSERT_TRUE(resumo.has_value());
  EXPECT_EQ(*resumo, RespostaGravada::Valor(
                         "{\"versao\":\"2.0 \\\"beta\\\"\",\"baixados\":3,\"bytes\":18446744073709551615}"));
  // Cleared before the answer went out: a call made right after the answer runs.
  EXPECT_FALSE(app->estado_.atualizando.load());

  // Once the flag is clear, a new call starts a second run with its own argument.
  RespostaGravada terceira;
  ASSERT_TRUE(
      tratar_comando(teste::chamada("atualizar", app, terceira, "{\"verificarTudo\":false}"), corpos));
  ASSERT_TRUE(terceira.esperar().has_value());
  EXPECT_EQ(run.inicios.load(), 2);
  EXPECT_FALSE(run.ultimo_verificar_tudo.load());
}

TEST(Atualizar, ChamadasSimultaneasRodamUmaSoVez) {
  auto app = std::make_shared<AplicacaoGravadora>();
  RunControlada run;
  const CorposTarefas corpos = com_atualizar(run.executor());
  std::vector<RespostaGravada> respostas(8);
  for (auto& resposta : respostas) {
    // All eight calls race for the flag, and exactly one may claim it.
    ASSERT_TRUE(
        tratar_comando(teste::chamada("atualizar", app, resposta, "{\"verificarTudo\":false}"), corpos));
  }
  run.comecou.get_future().wait();
  int recusadas = 0;
  for (auto& resposta : respostas) {
    // The winning call stays blocked in the executor, so its timed wait does not match the refusal
    // and is not counted.
    if (resposta.esperar(500ms) == erro(OCUPADO)) ++recusadas;
  }
  EXPECT_EQ(recusadas, 7);
  // Ending the run with an error must still answer the winner and release the flag.
  run.fim.set_value(std::unexpected(std::string("Download interrompido: x")));
  for (auto& resposta : respostas) ASSERT_TRUE(resposta.esperar().has_value());
  EXPECT_EQ(run.inicios.load(), 1);
  EXPECT_FALSE(app->estado_.atualizando.load());
}

TEST(Atualizar, FalhaDaRunVoltaComoEstaELiberaAFlag) {
  auto app = std::make_shared<AplicacaoGravadora>();
  int inicios = 0;
  ExecutorAtualizacao falha = [&](std::shared_ptr<Aplicacao>,
                                  bool) -> std::expected<ResumoAtualizacao, std::string> {
    ++inicios;
    return std::unexpected(std::string("Sem conexão com o servidor de atualização (x)."));
  };
  for (int i = 0; i < 2; ++i) {
    RespostaGravada resposta;
    // Called directly, atualizar returns its result instead of going through the dispatcher.
    auto resultado = atualizar(teste::chamada("atualizar", app, resposta, "{\"verificarTudo\":true}"), falha);
    // The run's error text is passed back unchanged, and because the flag is released each time,
    // the second call also runs.
    EXPECT_EQ(resultado, erro("Sem conexão com o servidor de atualização (x)."));
    EXPECT_FALSE(app->estado_.atualizando.load());
  }
  EXPECT_EQ(inicios, 2);
}

TEST(Atualizar, ArgumentosInvalidosNaoTocamNaFlagNemRodam) {
  struct Caso {
    std::string argumentos;
    std::string texto;
  };
  // The prefix names the field and command in backquotes and is shared by every argument error.
  const std::string prefixo = "invalid args `verificarTudo` for command `atualizar`: ";
  // Key matching is case-sensitive. -0 is reported as integer 0, while a number too large for an
  // integer is reported as floating point. Out-of-range 1e400 makes the whole text not an object.
  // With duplicate keys the last value is the one checked.
  const std::vector<Caso> casos = {
      {"{}", prefixo + "missing required key `verificarTudo`"},
      {"{\"verificartudo\":true}", prefixo + "missing required key `verificarTudo`"},
      {"{\"verificarTudo\":null}", prefixo + "invalid type: null, expected a boolean"},
      {"{\"verificarTudo\":\"true\"}", prefixo + "invalid type: string \"true\", expected a boolean"},
      {"{\"verificarTudo\":1}", prefixo + "invalid type: integer `1`, expected a boolean"},
      {"{\"verificarTudo\":[true]}", prefixo + "invalid type: a sequence, expected a boolean"},
      {"{\"verificarTudo\":{}}", prefixo + "invalid type: a map, expected a boolean"},
      {"{\"verificarTudo\":-0}", prefixo + "invalid type: integer `0`, expected a boolean"},
      {"{\"verificarTudo\":-9223372036854775808}",
       prefixo + "invalid type: integer `-9223372036854775808`, expected a boolean"},
      {"{\"verificarTudo\":18446744073709551616}",
       prefixo + "invalid type: floating point `1.8446744073709552e+19`, expected a boolean"},
      {"{\"verificarTudo\":1.50}", prefixo + "invalid type: floating point `1.5`, expected a boolean"},
      {"{\"verificarTudo\":-1e2}", prefixo + "invalid type: floating point `-100.0`, expected a boolean"},
      {"{\"verificarTudo\":1e-5}", prefixo + "invalid type: floating point `1e-05`, expected a boolean"},
      {"{\"verificarTudo\":0.0001}", prefixo + "invalid type: floating point `0.0001`, expected a boolean"},
      {"{\"verificarTudo\":1e400}", prefixo + "the arguments are not a JSON object"},
      {"{\"verificarTudo\":true,\"verificarTudo\":\"sim\\n\"}",
       prefixo + "invalid type: string \"sim\\n\", expected a boolean"},
      {"[true]", prefixo + "the arguments are not a JSON object"},
      {"", prefixo + "the arguments are not a JSON object"},
      // The whole text must be well formed, wherever the fault stands.
      {"{\"verificarTudo\":true} x", prefixo + "the arguments are not a JSON object"},
      {"{\"verificarTudo\":true,\"x\":[1e400]}", prefixo + "the arguments are not a JSON object"},
      {"{\"verificarTudo\":true,\"x\":{\"y\":\"\\ud800\"}}", prefixo + "the arguments are not a JSON object"},
      {"{\"verificarTudo\":true,\"x\":\"\xC3\"}", prefixo + "the arguments are not a JSON object"},
  };
  int inicios = 0;
  ExecutorAtualizacao contar = [&](std::shared_ptr<Aplicacao>,
                                   bool) -> std::expected<ResumoAtualizacao, std::string> {
    ++inicios;
    return ResumoAtualizacao{};
  };
  // Each case runs with the flag clear and set; the same argument error is expected either way and
  // the flag must stay as it was.
  for (const bool ocupado : {false, true}) {
    for (const auto& caso : casos) {
      SCOPED_TRACE(caso.argumentos);
      // A fresh app per case keeps the flag from one case from affecting the next.
      auto app = std::make_shared<AplicacaoGravadora>();
      app->estado_.atualizando = ocupado;
      RespostaGravada resposta;
      auto resultado = atualizar(teste::chamada("atualizar", app, resposta, caso.argumentos), contar);
      EXPECT_EQ(resultado, erro(caso.texto));
      EXPECT_EQ(app->estado_.atualizando.load(), ocupado);
    }
  }
  // No invalid argument text may ever reach a run.
  EXPECT_EQ(inicios, 0);
}

TEST(Atualizar, ArgumentosAceitos) {
  const struct {
    std::string argumentos;
    bool verificar_tudo;
  } casos[] = {
      {" {\"verificarTudo\" : true } ", true},
      {"\xEF\xBB\xBF{\"verificarTudo\":true}", true},
      {"{\"x\":[{\"y\":[null,1.5,\"\\u00e9\"]}],\"verificarTudo\":true,\"z\":false}", true},
      {"{\"verificar\\u0054udo\":true}", true},
      {"{\"verificarTudo\":1,\"verificarTudo\":false}", false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.argumentos);
    auto app = std::make_shared<AplicacaoGravadora>();
    // Optional, so a run that never started shows up as nullopt instead of false.
    std::optional<bool> recebido;
    RespostaGravada resposta;
    auto resultado = atualizar(teste::chamada("atualizar", app, resposta, caso.argumentos),
                               [&](std::shared_ptr<Aplicacao>,
                                   bool verificar_tudo) -> std::expected<ResumoAtualizacao, std::string> {
                                 recebido = verificar_tudo;
                                 return ResumoAtualizacao{};
                               });
    EXPECT_TRUE(resultado.has_value());
    EXPECT_EQ(recebido, caso.verificar_tudo);
  }
}

TEST(Atualizar, SemEstadoRegistradoRecusaAntesDosArgumentos) {
  // The expected answer is the state error, even though the arguments "{}" would also fail, so the
  // state check comes before argument parsing.
  auto app = std::make_shared<AplicacaoGravadora>(false);
  RespostaGravada resposta;
  auto resultado =
      atualizar(teste::chamada("atualizar", app, resposta, "{}"),
                [](std::shared_ptr<Aplicacao>, bool) -> std::expected<ResumoAtualizacao, std::string> {
                  ADD_FAILURE() << "a run started";
                  return ResumoAtualizacao{};
                });
  EXPECT_EQ(resultado, erro("state not managed for field `estado` on command `atualizar`"));
}

TEST(StatusServidor, RespondeSeOServidorAceita) {
  AplicacaoGravadora app;
  const Descritor ouvinte = teste::soquete_local(std::nullopt);
  const std::string alvo = teste::endereco_local(teste::porta_de(ouvinte));

  // Before listen the address does not accept connections, so the answer must be false.
  EXPECT_FALSE(status_servidor(app.runtime(), alvo));
  // listen returns 0 on success, with a backlog of 4 pending connections.
  ASSERT_EQ(listen(ouvinte.get(), 4), 0);
  EXPECT_TRUE(status_servidor(app.runtime(), alvo));
}

}  // namespace
}  // namespace qv
