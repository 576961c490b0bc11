#include "patcher/plataforma/arquivo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoio/pasta_temporaria.hpp"
#include "apoio/usuario_teste.hpp"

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

// How a taker locks the folder: as the system does, or failing as on NFS, where flock is
// emulated with byte-range locks and no folder takes one.
struct Modo {
  const char* nome;
  TravarPasta travar_pasta;
};
const Modo COM_PASTA{"com a trava da pasta", travar_exclusivo};
const Modo SEM_PASTA{"pasta sem trava", [](int) { return EBADF; }};
const Modo MODOS[] = {COM_PASTA, SEM_PASTA};

// The lock of a path nobody holds; unset, with the failure reported, when it is not taken.
std::optional<TravaExclusiva> tomar_sem_esperar(const fs::path& caminho, const Modo& modo = COM_PASTA) {
  auto tomada = TravaExclusiva::tomar(caminho, modo.travar_pasta);
  EXPECT_TRUE(tomada) << tomada.error().erro;
  if (!tomada) return std::nullopt;
  return std::move(*tomada);
}

// A new taker finds the lock that `dono` holds and gets it only once `dono` lets it go.
void conferir_que_espera_a_vez(const fs::path& caminho, std::optional<TravaExclusiva>& dono,
                               const Modo& modo = COM_PASTA) {
  std::atomic<bool> dono_solto{false}, tomou{false};
  bool viu_o_dono_solto = false;
  std::jthread espera([&] {
    auto r = TravaExclusiva::tomar(caminho, modo.travar_pasta);
    viu_o_dono_solto = dono_solto.load();
    tomou.store(true);
    EXPECT_TRUE(r);
  });
  EXPECT_TRUE(aguardar([&] { return tomou.load() || alguem_espera(caminho); }));
  EXPECT_FALSE(tomou.load()) << "tomou a trava enquanto outro a tinha";
  dono_solto.store(true);
  dono.reset();
  espera.join();
  EXPECT_TRUE(viu_o_dono_solto);
}

TEST(TravaExclusiva, DuasTomadasEsperamAVezComOuSemATravaDaPasta) {
  // Whichever way each of the two locks the folder, the file's lock keeps them apart.
  for (const Modo& dono : MODOS) {
    for (const Modo& outro : MODOS) {
      SCOPED_TRACE(std::string(dono.nome) + ", depois " + outro.nome);
      teste::PastaTemporaria pasta;
      const fs::path caminho = pasta / "atualizacao.lock";
      std::optional<TravaExclusiva> primeira = tomar_sem_esperar(caminho, dono);
      ASSERT_TRUE(primeira);
      conferir_que_espera_a_vez(caminho, primeira, outro);
    }
  }
}

TEST(TravaExclusiva, PastaQueNaoSeTravaDeixaSoATravaDoArquivo) {
  struct Caso {
    const char* nome;
    TravarPasta travar_pasta;
    bool toma;
  };
  const Caso casos[] = {
      {"EBADF", [](int) { return EBADF; }, true},
      {"ENOLCK", [](int) { return ENOLCK; }, true},
      {"EOPNOTSUPP", [](int) { return EOPNOTSUPP; }, true},
      {"EINVAL", [](int) { return EINVAL; }, true},
      {"EIO", [](int) { return EIO; }, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    teste::PastaTemporaria pasta;
    const fs::path caminho = pasta / "atualizacao.lock";
    auto r = TravaExclusiva::tomar(caminho, caso.travar_pasta);
    if (caso.toma) {
      std::optional<TravaExclusiva> dono;
      if (r) dono.emplace(std::move(*r));
      ASSERT_TRUE(dono) << r.error().erro;
      conferir_que_espera_a_vez(caminho, dono, Modo{caso.nome, caso.travar_pasta});
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().existia);
      EXPECT_EQ(r.error().erro, "Input/output error (os error 5)");
      EXPECT_EQ(r.error().caminho, pasta.caminho());
      EXPECT_FALSE(fs::exists(caminho));
    }
  }

  // A folder that cannot be opened is no folder that cannot be locked.
  teste::PastaTemporaria pasta;
  auto r = TravaExclusiva::tomar(pasta / "sumida" / "atualizacao.lock", SEM_PASTA.travar_pasta);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().existia);
  EXPECT_EQ(r.error().erro, "No such file or directory (os error 2)");
  EXPECT_EQ(r.error().caminho, pasta / "sumida");
}

TEST(TravaExclusiva, ArquivoQueEsteUsuarioNaoPodeEscreverNaoSeToma) {
  // Left behind with mode 0444, or another user's: only a descriptor open for writing takes the
  // lock where flock is emulated with byte-range locks, and one who may only read the file
  // does not keep its owner waiting.
  teste::PastaTemporaria pasta;
  const fs::path caminho = pasta / "atualizacao.lock";
  teste::escrever_arquivo(caminho, "");
  ASSERT_EQ(::chmod(caminho.c_str(), 0444), 0);
  auto tomar = [&] {
    auto r = TravaExclusiva::tomar(caminho);
    return r ? std::string("tomou")
             : (r.error().existia ? "abrir " : "criar ") + r.error().caminho.string() + ": " + r.error().erro;
  };
  std::string dito;
  if (::geteuid() == 0) {
    // Root writes every file: the lock is taken by a user without privileges.
    fs::permissions(pasta.caminho(), fs::perms::all, fs::perm_options::add);
    dito = teste::texto_como_usuario(65534, tomar);
  } else {
    dito = tomar();
  }
  EXPECT_EQ(dito, "abrir " + caminho.string() + ": Permission denied (os error 13)");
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
  // Only the folder's lock defends this holder: where the folder cannot be locked nothing does,
  // so this holds only with it.
  // No ASSERT while a taker waits: leaving early would join a thread that waits for good.
  for (const Troca& caso : TROCAS) {
    SCOPED_TRACE(caso.nome);
    teste::PastaTemporaria pasta;
    const fs::path caminho = pasta / "atualizacao.lock";
    std::optional<TravaExclusiva> primeira = tomar_sem_esperar(caminho);
    ASSERT_TRUE(primeira);
    ASSERT_TRUE(caso.trocar(pasta.caminho(), caminho));

    // A taker that comes after the file left finds the lock held all the same.
    conferir_que_espera_a_vez(caminho, primeira);
  }
}

TEST(TravaExclusiva, ArquivoTrocadoEnquantoAlguemEsperaNaoDeixaDuasTravas) {
  // No ASSERT while a taker waits: leaving early would join a thread that waits for good.
  for (const Modo& modo : MODOS) {
    for (const Troca& caso : TROCAS) {
      SCOPED_TRACE(std::string(modo.nome) + ", " + caso.nome);
      teste::PastaTemporaria pasta;
      const fs::path caminho = pasta / "atualizacao.lock";
      std::optional<TravaExclusiva> primeira = tomar_sem_esperar(caminho, modo);
      ASSERT_TRUE(primeira);

      // The second taker waits on the first one's folder, or its file; the file then leaves
      // the path.
      std::optional<TravaExclusiva> segunda;
      std::jthread espera_segunda([&] {
        if (auto r = TravaExclusiva::tomar(caminho, modo.travar_pasta)) segunda.emplace(std::move(*r));
      });
      EXPECT_TRUE(aguardar([&] { return alguem_espera(caminho); }));
      EXPECT_TRUE(caso.trocar(pasta.caminho(), caminho));
      primeira.reset();
      espera_segunda.join();
      ASSERT_TRUE(segunda);

      // A third taker finds the path's file held, and gets it only once the second lets go.
      conferir_que_espera_a_vez(caminho, segunda, modo);
    }
  }
}

TEST(TravaExclusiva, PastaPerdidaEnquantoAlguemEsperaOArquivoNaoSeAbre) {
  // Without the folder's lock the second taker waits on the file; meanwhile a file takes the
  // folder's place.
  teste::PastaTemporaria raiz;
  const fs::path pasta = raiz / "Quorvaline";
  const fs::path caminho = pasta / "atualizacao.lock";
  fs::create_directories(pasta);
  std::optional<TravaExclusiva> primeira = tomar_sem_esperar(caminho, SEM_PASTA);
  ASSERT_TRUE(primeira);
  std::optional<std::expected<TravaExclusiva, ErroTrava>> segunda;
  std::jthread espera_segunda(
      [&] { segunda.emplace(TravaExclusiva::tomar(caminho, SEM_PASTA.travar_pasta)); });
  EXPECT_TRUE(aguardar([&] { return alguem_espera(caminho); }));
  EXPECT_EQ(::rename(pasta.c_str(), (raiz / "velha").c_str()), 0);
  teste::escrever_arquivo(pasta, "");
  primeira.reset();
  espera_segunda.join();
  ASSERT_TRUE(segunda);
  ASSERT_FALSE(*segunda);
  EXPECT_TRUE(segunda->error().existia);
  EXPECT_EQ(segunda->error().erro, "Not a directory (os error 20)");
  EXPECT_EQ(segunda->error().caminho, caminho);
}

}  // namespace
}  // namespace qv
