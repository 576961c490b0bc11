/*
 * Tests tratar_comando, which maps an exact command name to its handler. The immediate commands
 * info, jogar and abrir_pasta answer on the caller's thread before it returns. The task commands
 * noticias, status_servidor, atualizar and atualizar_launcher run their CorposTarefas body on
 * another thread and answer once. Unknown names return false without answering or running
 * anything. Further tests check that immediate commands ignore their arguments, that
 * std::bad_alloc in any task becomes "Memória insuficiente.", and that the real task bodies answer
 * from another thread.
 */
#include "patcher/comandos/despachante.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/comandos_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "patcher/comandos/fundo.hpp"

namespace qv {
namespace {

using teste::AplicacaoGravadora;
using teste::RespostaGravada;

// Task bodies that only say who ran, so the dispatch is seen without a game server or feed.
struct CorposGravados {
  // Guards executados, because bodies append to it from task threads while the test reads it.
  std::mutex mutex;
  std::vector<std::string> executados;

  // Each body records its own name and returns a fixed result. The atualizar error holds quotes so
  // the text can be checked to arrive unaltered.
  CorposTarefas corpos() {
    // The inner lambda copies nome and resultado, because gravar's parameters end when it returns.
    auto gravar = [this](std::string nome, ResultadoComando resultado) {
      return [this, nome, resultado](Chamada&) {
        std::lock_guard trava(mutex);
        executados.push_back(nome);
        return resultado;
      };
    };
    return CorposTarefas{
        .noticias = gravar("noticias", "[\"n\"]"),
        .status_servidor = gravar("status_servidor", "true"),
        .atualizar = gravar("atualizar", std::unexpected(std::string("falhou \"aqui\""))),
        .atualizar_launcher = gravar("atualizar_launcher", "false"),
    };
  }
};

// Members are initialized in declaration order, so both folders exist before the environment
// variables pointing at them are set, and the app is made after both variables are in place.
class Despachante : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta;
  teste::PastaTemporaria sem_programas;
  teste::VariavelAmbiente local{"LOCALAPPDATA", pasta.caminho().c_str()};
  // No file-manager opener can be found, so abrir_pasta answers without opening anything.
  teste::VariavelAmbiente path{"PATH", sem_programas.caminho().c_str()};
  std::shared_ptr<AplicacaoGravadora> app = std::make_shared<AplicacaoGravadora>();
};

TEST_F(Despachante, CadaNomeVaiAoSeuComandoEDesconhecidosSaoRecusados) {
  enum class Tipo { imediato, tarefa, desconhecido };
  struct Caso {
    std::string nome;
    Tipo tipo;
    RespostaGravada::Valor resposta{};
  };
  // The expected folder is derived from LOCALAPPDATA as <LOCALAPPDATA>/Quorvaline/cliente. In the
  // fresh folder, instalado is false and versao_cliente is empty.
  const std::string info = "{\"versao_launcher\":\"1.0.3\",\"pasta\":\"" +
                           (pasta.caminho() / "Quorvaline" / "cliente").string() +
                           "\",\"instalado\":false,\"versao_cliente\":\"\"}";
  // The unknown names differ from known ones by case, spaces, an embedded NUL or one character, so
  // matching must be byte for byte.
  const std::vector<Caso> casos = {
      {"info", Tipo::imediato, info},
      {"jogar", Tipo::imediato, std::unexpected(std::string("O jogo ainda não terminou de instalar."))},
      {"abrir_pasta", Tipo::imediato, std::unexpected(std::string("No such file or directory (os error 2)"))},
      {"noticias", Tipo::tarefa, "[\"n\"]"},
      {"status_servidor", Tipo::tarefa, "true"},
      {"atualizar", Tipo::tarefa, std::unexpected(std::string("falhou \"aqui\""))},
      {"atualizar_launcher", Tipo::tarefa, "false"},
      {"INFO", Tipo::desconhecido},
      {"info ", Tipo::desconhecido},
      {" info", Tipo::desconhecido},
      {"status", Tipo::desconhecido},
      {"", Tipo::desconhecido},
      {"inf0", Tipo::desconhecido},
      {"jogaR", Tipo::desconhecido},
      {"atualizar_launchex", Tipo::desconhecido},
      {std::string("info\0", 5), Tipo::desconhecido},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE("nome: \"" + caso.nome + "\"");
    // A fresh recorder and response per case keep counts and lists from carrying over.
    CorposGravados gravados;
    RespostaGravada resposta;
    const bool conhecido = tratar_comando(teste::chamada(caso.nome, app, resposta), gravados.corpos());

    if (caso.tipo == Tipo::desconhecido) {
      EXPECT_FALSE(conhecido);
      // An unknown name must not answer at all: the command's caller, not the dispatcher, reports
      // it.
      EXPECT_EQ(resposta.vezes(), 0);
      EXPECT_TRUE(gravados.executados.empty());
      continue;
    }
    EXPECT_TRUE(conhecido);
    if (caso.tipo == Tipo::imediato) {
      // Answered before the dispatcher returned, on the caller's thread.
      ASSERT_TRUE(resposta.atual().has_value());
      EXPECT_EQ(resposta.thread(), std::this_thread::get_id());
    }
    // esperar blocks until the single answer arrives, which task commands send later from their
    // own thread.
    auto valor = resposta.esperar();
    ASSERT_TRUE(valor.has_value());
    EXPECT_EQ(*valor, caso.resposta);
    EXPECT_EQ(resposta.vezes(), 1);
    if (caso.tipo == Tipo::tarefa) {
      EXPECT_NE(resposta.thread(), std::this_thread::get_id());
      std::lock_guard trava(gravados.mutex);
      // Only the body for this name ran, and only once.
      EXPECT_EQ(gravados.executados, std::vector<std::string>{caso.nome});
    }
  }
}

TEST_F(Despachante, TextoDeRecusaNomeiaOComandoComoVeio) {
  // The name is inserted verbatim with no trimming, so "info " yields two spaces before "not
  // found".
  EXPECT_EQ(texto_comando_desconhecido("INFO"), "Command INFO not found");
  EXPECT_EQ(texto_comando_desconhecido("info "), "Command info  not found");
  EXPECT_EQ(texto_comando_desconhecido(""), "Command  not found");
}

TEST_F(Despachante, ComandosImediatosIgnoramOsArgumentos) {
  for (const std::string nome : {"info", "jogar", "abrir_pasta"}) {
    RespostaGravada base;
    // The answer without arguments is the baseline that each argument variant, including text that
    // is not JSON, must reproduce exactly.
    ASSERT_TRUE(tratar_comando(teste::chamada(nome, app, base)));
    for (const std::string argumentos : {"{\"verificarTudo\":true,\"x\":[1]}", "[]", "isto não é JSON", ""}) {
      SCOPED_TRACE(nome + " com " + argumentos);
      RespostaGravada resposta;
      ASSERT_TRUE(tratar_comando(teste::chamada(nome, app, resposta, argumentos)));
      EXPECT_EQ(resposta.atual(), base.atual());
    }
  }
}

TEST_F(Despachante, MemoriaQueFaltaEhOTextoDoComando) {
  auto falta = [](Chamada&) -> ResultadoComando { throw std::bad_alloc(); };
  // The real `atualizar`, over a run whose allocation fails: its busy flag is cleared too.
  auto atualizar_sem_memoria = [](Chamada& chamada) {
    // The real atualizar with a run that throws. The arguments are valid so the run is reached,
    // which means the flag was set and must be cleared again.
    return atualizar(chamada,
                     [](std::shared_ptr<Aplicacao>, bool) -> std::expected<ResumoAtualizacao, std::string> {
                       throw std::bad_alloc();
                     });
  };
  const CorposTarefas corpos{.noticias = falta,
                             .status_servidor = falta,
                             .atualizar = atualizar_sem_memoria,
                             .atualizar_launcher = falta};
  for (const std::string nome : {"noticias", "status_servidor", "atualizar", "atualizar_launcher"}) {
    SCOPED_TRACE(nome);
    RespostaGravada resposta;
    ASSERT_TRUE(tratar_comando(teste::chamada(nome, app, resposta, "{\"verificarTudo\":true}"), corpos));
    auto valor = resposta.esperar();
    ASSERT_TRUE(valor.has_value());
    EXPECT_EQ(*valor, RespostaGravada::Valor(std::unexpected(std::string("Memória insuficiente."))));
    // A flag left set would make every later atualizar be refused as busy.
    EXPECT_FALSE(app->estado_.atualizando.load());
  }
}

// The real task bodies, on a loopback address that refuses connections.
TEST_F(Despachante, TarefasReaisRespondemDeOutraThread) {
  teste::VariavelAmbiente url{"QUORVALINE_PATCH_URL", "http://127.0.0.1:9/patch"};
  RespostaGravada noticias;
  RespostaGravada atualizar;
  ASSERT_TRUE(tratar_comando(teste::chamada("noticias", app, noticias)));
  ASSERT_TRUE(tratar_comando(teste::chamada("atualizar", app, atualizar, "{\"verificarTudo\":false}")));

  auto valor = noticias.esperar();
  ASSERT_TRUE(valor.has_value());
  // With the feed unreachable, noticias succeeds with the JSON text null instead of failing.
  EXPECT_EQ(*valor, RespostaGravada::Valor("null"));
  EXPECT_NE(noticias.thread(), std::this_thread::get_id());

  auto resultado = atualizar.esperar();
  ASSERT_TRUE(resultado.has_value());
  ASSERT_FALSE(resultado->has_value());
  EXPECT_TRUE(resultado->error().starts_with("Sem conexão")) << resultado->error();
  // Even a run that fails on connection clears the busy flag.
  EXPECT_FALSE(app->estado_.atualizando.load());
}

}  // namespace
}  // namespace qv
