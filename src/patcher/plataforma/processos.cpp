#include "patcher/plataforma/processos.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "patcher/base/descritor.hpp"
#include "patcher/base/erro_sistema.hpp"

extern char** environ;

namespace qv {

namespace {

// In the forked children only async-signal-safe calls may run: the parent has other threads,
// whose locks may be held at the moment of the fork.
[[noreturn]] void falhar_no_filho(int tubo) {
  int erro = errno;
  [[maybe_unused]] ssize_t escrito = write(tubo, &erro, sizeof erro);
  _exit(127);
}

}  // namespace

std::expected<void, std::string> iniciar_programa(const std::filesystem::path& programa,
                                                  const std::vector<std::string>& argumentos,
                                                  const std::filesystem::path& pasta_trabalho) {
  // A relative program path means the launcher's working folder, not the new one.
  std::error_code erro_caminho;
  std::filesystem::path absoluto = std::filesystem::absolute(programa, erro_caminho);
  if (erro_caminho) return std::unexpected(erro_sistema(erro_caminho));
  const std::string caminho = absoluto.string();
  const std::string pasta = pasta_trabalho.string();
  const std::string nome = programa.string();
  std::vector<char*> argv;
  argv.reserve(argumentos.size() + 2);
  argv.push_back(const_cast<char*>(nome.c_str()));
  for (const auto& argumento : argumentos) argv.push_back(const_cast<char*>(argumento.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed start through this pipe; a successful exec closes it empty.
  int pontas[2];
  if (pipe2(pontas, O_CLOEXEC) != 0) return std::unexpected(erro_sistema_atual());
  Descritor leitura(pontas[0]);
  Descritor escrita(pontas[1]);

  // Fork twice: the middle child exits at once and is reaped here, so the program is
  // adopted by the system and never lingers as our zombie.
  pid_t filho = fork();
  if (filho < 0) return std::unexpected(erro_sistema_atual());
  if (filho == 0) {
    pid_t neto = fork();
    if (neto < 0) falhar_no_filho(escrita.get());
    if (neto > 0) _exit(0);
    sigset_t nenhum;
    sigemptyset(&nenhum);
    sigprocmask(SIG_SETMASK, &nenhum, nullptr);
    // Sockets and files the launcher's libraries opened without CLOEXEC stay behind.
    close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
    if (!pasta.empty() && chdir(pasta.c_str()) != 0) falhar_no_filho(escrita.get());
    execve(caminho.c_str(), argv.data(), environ);
    falhar_no_filho(escrita.get());
  }
  escrita.fechar();
  int estado = 0;
  while (waitpid(filho, &estado, 0) < 0 && errno == EINTR) {
  }

  int erro = 0;
  ssize_t lido;
  do {
    lido = read(leitura.get(), &erro, sizeof erro);
  } while (lido < 0 && errno == EINTR);
  if (lido == static_cast<ssize_t>(sizeof erro)) return std::unexpected(erro_sistema(erro));
  return {};
}

std::expected<std::filesystem::path, std::string> localizar_programa(std::string_view nome) {
  if (nome.find('/') != std::string_view::npos) return std::filesystem::path(nome);
  const char* path = std::getenv("PATH");
  std::string_view pastas = path ? path : "/bin:/usr/bin";
  int erro = ENOENT;
  while (true) {
    auto fim = pastas.find(':');
    std::string_view pasta = pastas.substr(0, fim);
    // An empty or relative entry (".", "bin") would mean the working folder or one below it,
    // where whoever may write there could plant the program; only absolute entries are searched.
    if (!pasta.empty() && pasta.front() == '/') {
      std::filesystem::path candidato = std::filesystem::path(pasta) / nome;
      struct stat info {};
      if (stat(candidato.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (access(candidato.c_str(), X_OK) == 0) return candidato;
        erro = EACCES;
      }
    }
    if (fim == std::string_view::npos) break;
    pastas.remove_prefix(fim + 1);
  }
  return std::unexpected(erro_sistema(erro));
}

std::expected<void, std::string> abrir_no_gerenciador_de_arquivos(const std::filesystem::path& pasta) {
  auto abridor = localizar_programa(ABRIDOR_DE_PASTAS);
  if (!abridor) return std::unexpected(std::move(abridor.error()));
  return iniciar_programa(*abridor, {pasta.string()});
}

}  // namespace qv
