// A launcher killed at any moment of an update never leaves a game file half written: every
// destination holds its old or its new complete content, or is absent when only one version has
// it, and a later run finishes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "apoio/pasta_temporaria.hpp"
#include "apoio_e2e.hpp"
#include "publicacao.hpp"

namespace fs = std::filesystem;
using namespace qv::e2e;
using qv::teste::ler_arquivo;
using qv::teste::PastaTemporaria;

namespace {

constexpr int QUEDAS = 20;
// Runs that end before their kill do not count; this bounds the loop all the same.
constexpr int TENTATIVAS_MAXIMAS = 80;
// Per connection: slow enough that a run spends seconds in its downloads, so the kills land
// in every phase (verification, bodies, unpacking, renames, the state's save).
constexpr const char* TAXA = "8m";

class Queda : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(raiz());
    const std::string comando = "bash '" QV_NGINX_SH "' iniciar '" + raiz().string() + "' '" +
                                (pasta / "nginx").string() + "' " + TAXA + " >/dev/null";
    ASSERT_EQ(std::system(comando.c_str()), 0);
    std::ifstream(pasta / "nginx" / "url") >> url;
    auto publica = qv::publicacao::gerar_chave(pasta / "chave.pem");
    ASSERT_TRUE(publica) << publica.error();
    chave = *publica;
  }
  void TearDown() override {
    const std::string comando = "bash '" QV_NGINX_SH "' parar '" + (pasta / "nginx").string() + "'";
    EXPECT_EQ(std::system(comando.c_str()), 0);
  }

  fs::path raiz() const { return pasta / "raiz"; }
  fs::path cliente() const { return pasta / "local" / "Quorvaline" / "cliente"; }

  qv::Manifesto publicar(const fs::path& origem, const std::string& versao) {
    qv::publicacao::Opcoes o;
    o.origem = origem;
    o.destino = raiz() / versao;
    o.chave_privada = pasta / "chave.pem";
    o.versao = versao;
    o.executavel = "QuorvalineOT.exe";
    auto publicado = qv::publicacao::publicar(o);
    if (!publicado) ADD_FAILURE() << publicado.error();
    return publicado ? publicado->manifesto : qv::Manifesto{};
  }

  PastaTemporaria pasta;
  std::string url, chave;
};

// What may lie in the client folder at any moment between the two versions. `vistos` holds the
// paths found installed so far.
void conferir_entre_versoes(const fs::path& cliente, const fs::path& estado, const qv::Manifesto& a,
                            const qv::Manifesto& b, std::set<std::string>& vistos) {
  const auto arquivos = listar(cliente);
  for (const auto& [caminho, sha] : arquivos) {
    if (caminho.ends_with(".qv-download") || caminho.ends_with(".qv-part")) continue;
    const auto em_a = a.arquivos.find(caminho);
    const auto em_b = b.arquivos.find(caminho);
    ASSERT_TRUE(em_a != a.arquivos.end() || em_b != b.arquivos.end()) << "arquivo estranho: " << caminho;
    EXPECT_TRUE((em_a != a.arquivos.end() && em_a->second.sha256 == sha) ||
                (em_b != b.arquivos.end() && em_b->second.sha256 == sha))
        << caminho << " não tem o conteúdo de nenhuma das versões";
  }
  // Once installed, a file that both versions hold is only ever replaced by a rename, so it
  // never goes missing.
  for (const auto& caminho : vistos) {
    if (a.arquivos.contains(caminho) && b.arquivos.contains(caminho)) {
      EXPECT_TRUE(arquivos.contains(caminho)) << caminho << " sumiu";
    }
  }
  for (const auto& [caminho, _] : arquivos) vistos.insert(caminho);
  if (fs::exists(estado)) {
    EXPECT_FALSE(nlohmann::json::parse(ler_arquivo(estado), nullptr, false).is_discarded())
        << "estado.json pela metade";
  }
}

void gerar(const fs::path& origem, std::uint64_t semente) {
  escrever(origem / "QuorvalineOT.exe", conteudo(300000, semente, false));
  for (std::uint64_t k = 0; k < 90; ++k) {
    // Mostly small and medium files, so file boundaries come often; a few large ones.
    const std::size_t tamanho =
        k % 15 == 0 ? (4 + k % 7) * 1024 * 1024 : 16 * 1024 + (k * 7919 % 64) * 16 * 1024;
    escrever(origem / ("pasta" + std::to_string(k % 6)) / ("arq" + std::to_string(k) + ".dat"),
             conteudo(tamanho, semente * 1000 + k, k % 2 == 0));
  }
}

TEST_F(Queda, MortoEmVinteMomentosNuncaDeixaArquivoPelaMetade) {
  gerar(pasta / "v1", 1);
  // v2: new content everywhere, some sizes kept; five files dropped, five added.
  gerar(pasta / "v2", 2);
  for (int k = 0; k < 5; ++k) {
    fs::remove(pasta / "v2" / ("pasta" + std::to_string(k)) / ("arq" + std::to_string(k) + ".dat"));
    escrever(pasta / "v2" / "novos" / ("novo" + std::to_string(k) + ".dat"),
             conteudo(200000 + k, 77 + k, k % 2 == 0));
  }
  const qv::Manifesto v1 = publicar(pasta / "v1", "1");
  const qv::Manifesto v2 = publicar(pasta / "v2", "2");
  const fs::path base = pasta / "local";
  const fs::path estado = base / "Quorvaline" / "estado.json";

  const auto semente = std::random_device{}();
  RecordProperty("semente", std::to_string(semente));
  SCOPED_TRACE("semente " + std::to_string(semente));
  std::mt19937 gerador(semente);
  std::uniform_int_distribution<int> espera_ms(0, 1500);

  // Target v2; each time a run finishes before its kill, turn back to the other version,
  // so that every kill lands in the middle of some update.
  const qv::Manifesto* alvo = &v1;
  int quedas = 0;
  std::set<std::string> vistos;
  std::map<std::string, int> fase_da_queda;
  int concluidas = 0;
  for (int tentativa = 0; quedas < QUEDAS && tentativa < TENTATIVAS_MAXIMAS; ++tentativa) {
    const int ms = espera_ms(gerador);
    const fs::path saida = pasta / "saida.txt";
    const pid_t pid = iniciar_motorista(url + "/" + alvo->versao, base, chave, false, saida);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    pid_t terminou = 0;
    while ((terminou = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (terminou == 0) {
      ::kill(pid, SIGKILL);
      // The run may have ended on its own between the last look and the kill.
      while ((terminou = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      ASSERT_EQ(terminou, pid);
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++quedas;
      const auto eventos = ler_execucao(-1, saida).eventos;
      ++fase_da_queda[eventos.empty() ? "antes do primeiro evento" : eventos.back().fase];
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ler_arquivo(saida);
      EXPECT_EQ(listar(cliente()), listar(pasta / ("v" + alvo->versao)));
      alvo = alvo == &v1 ? &v2 : &v1;
      ++concluidas;
    }
    conferir_entre_versoes(cliente(), estado, v1, v2, vistos);
    if (HasFailure()) return;
  }
  EXPECT_EQ(quedas, QUEDAS);
  std::string resumo = std::to_string(concluidas) + " execuções concluídas; quedas por fase:";
  for (const auto& [fase, n] : fase_da_queda) resumo += " " + fase + "=" + std::to_string(n);
  std::cout << resumo << "\n";

  const Execucao final = executar_motorista(url + "/" + alvo->versao, base, chave, false);
  ASSERT_EQ(final.codigo, 0) << final.saida;
  EXPECT_EQ(listar(cliente()), listar(pasta / ("v" + alvo->versao)));
}

// Waits (bounded) until the run writing to `saida` has sent an event of phase `fase`.
bool aguardar_fase(const fs::path& saida, const std::string& fase) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limite) {
    for (const auto& e : ler_execucao(-1, saida).eventos) {
      if (e.fase == fase) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(Queda, DuasExecucoesNaMesmaPastaEsperamAVezMesmoQuandoUmaMorre) {
  gerar(pasta / "v1", 3);
  // At the suite's rate this one file alone keeps a run downloading for seconds.
  escrever(pasta / "v1" / "grande.bin", conteudo(48 * 1024 * 1024, 9, false));
  const qv::Manifesto v1 = publicar(pasta / "v1", "1");

  // With the base folder's lock, and with the lock file's alone, as where the folder cannot be
  // locked.
  for (const bool pasta_sem_trava : {false, true}) {
    SCOPED_TRACE(pasta_sem_trava ? "só a trava do arquivo" : "com a trava da pasta");
    const fs::path base = pasta / (pasta_sem_trava ? "local-sem-trava" : "local");
    const fs::path quorvaline = base / "Quorvaline";
    const fs::path cliente = quorvaline / "cliente";

    const pid_t primeira =
        iniciar_motorista(url + "/1", base, chave, false, pasta / "primeira.txt", pasta_sem_trava);
    ASSERT_TRUE(aguardar_fase(pasta / "primeira.txt", "baixando"));
    const pid_t segunda =
        iniciar_motorista(url + "/1", base, chave, false, pasta / "segunda.txt", pasta_sem_trava);
    ASSERT_TRUE(aguardar_fase(pasta / "segunda.txt", "conectando"));
    // Time enough for the second run to reach its downloads, were it let in.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto enquanto_a_primeira_roda = ler_execucao(-1, pasta / "segunda.txt").eventos;
    int status = 0;
    ASSERT_EQ(waitpid(primeira, &status, WNOHANG), 0) << "a primeira execução terminou cedo demais";
    // The first run still held the base folder when those events were read.
    for (const auto& e : enquanto_a_primeira_roda) EXPECT_EQ(e.fase, "conectando");

    // The first run dies in the middle of its downloads; its lock goes with it.
    ::kill(primeira, SIGKILL);
    EXPECT_EQ(esperar(primeira), -1);
    const Execucao depois_da_queda = ler_execucao(esperar(segunda), pasta / "segunda.txt");
    ASSERT_EQ(depois_da_queda.codigo, 0) << depois_da_queda.saida;
    EXPECT_EQ(depois_da_queda.eventos.back().fase, "pronto");
    EXPECT_EQ(listar(cliente), listar(pasta / "v1"));
    EXPECT_EQ(ler_arquivo(quorvaline / "estado.json"),
              estado_esperado("1", "QuorvalineOT.exe", v1.arquivos, cliente));
    // The lock lies beside the state file, not among the client's files.
    EXPECT_TRUE(fs::is_regular_file(quorvaline / "atualizacao.lock"));

    // Everything in order: hashing every file finds nothing to bring.
    const Execucao conferida = executar_motorista(url + "/1", base, chave, true, pasta_sem_trava);
    ASSERT_EQ(conferida.codigo, 0) << conferida.saida;
    ASSERT_TRUE(conferida.resumo);
    EXPECT_EQ(conferida.resumo->baixados, 0u);
  }
}

}  // namespace
