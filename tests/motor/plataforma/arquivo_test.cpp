#include "patcher/plataforma/arquivo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoio/pasta_temporaria.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a thread of this process waits, in flock, for the file that `caminho` names now or for
// its folder. The system lists every waiter in /proc/locks
// ("1: -> FLOCK  ADVISORY  WRITE <pid> <dev>:<inode> ...").
bool alguem_espera(const fs::path& caminho) {
  std::vector<std::string> inodes;
  for (const fs::path& p : {caminho, caminho.parent_path()}) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) inodes.push_back(":" + std::to_string(info.st_ino) + " ");
  }
  const std::string procurado = " " + std::to_string(::getpid()) + " ";
  std::ifstream travas("/proc/locks");
  for (std::string linha; std::getline(travas, linha);) {
    if (linha.find("-> FLOCK") == std::string::npos || linha.find(procurado) == std::string::npos) continue;
    for (const auto& inode : inodes) {
      if (linha.find(inode) != std::string::npos) return true;
    }
  }
  return false;
}

// Until `pronto` holds; the bound only keeps a broken run from hanging the suite.
template <typename Condicao>
bool aguardar(Condicao pronto) {
  for (auto limite = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < limite;) {
    if (pronto()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The ways a lock file can leave its path under a holder or a taker.
struct Troca {
  const char* nome;
  std::function<bool(const fs::path& pasta, const fs::path& caminho)> trocar;
};
const Troca TROCAS[] = {
    {"apagado", [](const fs::path&, const fs::path& caminho) { return ::unlink(caminho.c_str()) == 0; }},
    {"renomeado",
     [](const fs::path& pasta, const fs::path& caminho) {
       return ::rename(caminho.c_str(), (pasta / "atualizacao.lock.velho").c_str()) == 0;
     }},
    {"substituído",
     [](const fs::path& pasta, const fs::path& caminho) {
       teste::escrever_arquivo(pasta / "outro", "");
       return ::rename((pasta / "outro").c_str(), caminho.c_str()) == 0;
     }},
};

TEST(TravaExclusiva, ArquivoTrocadoSobQuemATemNaoDeixaOutroTomar) {
  // No ASSERT while a taker waits: leaving early would join a thread that waits for good.
  for (const Troca& caso : TROCAS) {
    SCOPED_TRACE(caso.nome);
    teste::PastaTemporaria pasta;
    const fs::path caminho = pasta / "atualizacao.lock";
    auto tomada = TravaExclusiva::tomar(caminho);
    ASSERT_TRUE(tomada) << tomada.error().erro;
    std::optional<TravaExclusiva> primeira(std::move(*tomada));
    ASSERT_TRUE(caso.trocar(pasta.caminho(), caminho));

    // A taker that comes after the file left finds the lock held all the same.
    std::atomic<bool> primeira_solta{false}, segunda_tomou{false};
    bool segunda_viu_a_primeira_solta = false;
    std::jthread espera_segunda([&] {
      auto r = TravaExclusiva::tomar(caminho);
      segunda_viu_a_primeira_solta = primeira_solta.load();
      segunda_tomou.store(true);
      EXPECT_TRUE(r);
    });
    EXPECT_TRUE(aguardar([&] { return segunda_tomou.load() || alguem_espera(caminho); }));
    EXPECT_FALSE(segunda_tomou.load()) << "a segunda tomou a trava enquanto a primeira a tinha";
    primeira_solta.store(true);
    primeira.reset();
    espera_segunda.join();
    EXPECT_TRUE(segunda_viu_a_primeira_solta);
  }
}

TEST(TravaExclusiva, ArquivoTrocadoEnquantoAlguemEsperaNaoDeixaDuasTravas) {
  // No ASSERT while a taker waits: leaving early would join a thread that waits for good.
  for (const Troca& caso : TROCAS) {
    SCOPED_TRACE(caso.nome);
    teste::PastaTemporaria pasta;
    const fs::path caminho = pasta / "atualizacao.lock";
    auto tomada = TravaExclusiva::tomar(caminho);
    ASSERT_TRUE(tomada) << tomada.error().erro;
    std::optional<TravaExclusiva> primeira(std::move(*tomada));

    // The second taker waits on the first one's file; the file then leaves the path.
    std::optional<TravaExclusiva> segunda;
    std::jthread espera_segunda([&] {
      if (auto r = TravaExclusiva::tomar(caminho)) segunda.emplace(std::move(*r));
    });
    EXPECT_TRUE(aguardar([&] { return alguem_espera(caminho); }));
    EXPECT_TRUE(caso.trocar(pasta.caminho(), caminho));
    primeira.reset();
    espera_segunda.join();
    ASSERT_TRUE(segunda);

    // A third taker finds the path's file held, and gets it only once the second lets go.
    std::atomic<bool> segunda_solta{false}, terceira_tomou{false};
    bool terceira_viu_a_segunda_solta = false;
    std::jthread espera_terceira([&] {
      auto r = TravaExclusiva::tomar(caminho);
      terceira_viu_a_segunda_solta = segunda_solta.load();
      terceira_tomou.store(true);
      EXPECT_TRUE(r);
    });
    EXPECT_TRUE(aguardar([&] { return terceira_tomou.load() || alguem_espera(caminho); }));
    EXPECT_FALSE(terceira_tomou.load()) << "a terceira tomou a trava enquanto a segunda a tinha";
    segunda_solta.store(true);
    segunda.reset();
    espera_terceira.join();
    EXPECT_TRUE(terceira_viu_a_segunda_solta);
  }
}

}  // namespace
}  // namespace qv
