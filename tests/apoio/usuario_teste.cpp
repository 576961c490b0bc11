/*
 * Runs test code as another user in a forked child. como_usuario's child drops to the given uid
 * and gid, runs `corpo` and writes its text into a pipe. The parent reads that pipe to end of
 * file, reaps the child and turns any nonzero exit into an error. RepeticaoComoUsuario keeps a
 * child looping `passo`. One pipe carries a byte to the parent after the first round. The other
 * pipe's write end is held by the object, and closing it in the destructor tells the child to
 * stop.
 */
#include "apoio/usuario_teste.hpp"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::teste {

namespace {

// The two ends of a pipe.
struct Canal {
  Descritor leitura, escrita;
};
std::optional<Canal> abrir_canal() {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  return Canal{Descritor(fds[0]), Descritor(fds[1])};
}

// In a child: `usuario` as its user and group, and no other groups.
bool tornar_se(uid_t usuario) {
  // Groups and gid are dropped before setuid because once the uid is not root the process can no
  // longer change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(usuario) == 0 && ::setuid(usuario) == 0;
}

// The wait status of `filho`, waited for through interruptions.
int esperar(pid_t filho) {
  int situacao = 0;
  while (::waitpid(filho, &situacao, 0) < 0 && errno == EINTR) {
  }
  return situacao;
}

}  // namespace

std::optional<uid_t> usuario_sem_registro(uid_t acima_de) {
  // At most 100 ids after `acima_de` are tried; with the default 54320 that is 54321 to 54420. A
  // zero return with a null result means no entry names the id, while an error return just skips
  // that candidate.
  for (uid_t candidato = acima_de + 1; candidato <= acima_de + 100; ++candidato) {
    passwd registro{};
    passwd* achado = nullptr;
    char buffer[4096];
    if (::getpwuid_r(candidato, &registro, buffer, sizeof buffer, &achado) == 0 && achado == nullptr)
      return candidato;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> como_usuario(uid_t usuario,
                                                     const std::function<std::string()>& corpo) {
  auto canal = abrir_canal();
  if (!canal) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const pid_t filho = ::fork();
  if (filho < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
  if (filho == 0) {
    canal->leitura.fechar();
    // Exit codes 3 and 4 separate a failed user change from a failed write, and the parent sees
    // either through the wait status.
    if (!tornar_se(usuario)) ::_exit(3);
    const std::string texto = corpo();
    for (std::size_t feito = 0; feito < texto.size();) {
      const ssize_t n = ::write(canal->escrita.get(), texto.data() + feito, texto.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      feito += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  // The parent must close its own write end, or the read loop below would never see end of file
  // after the child exits.
  canal->escrita.fechar();
  std::string texto;
  char bloco[4096];
  for (;;) {
    const ssize_t n = ::read(canal->leitura.get(), bloco, sizeof bloco);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  canal->leitura.fechar();
  const int situacao = esperar(filho);
  // A child killed by a signal or exiting with 3, 4 or any other nonzero code yields the raw wait
  // status in the message.
  if (!WIFEXITED(situacao) || WEXITSTATUS(situacao) != 0)
    return std::unexpected("o processo filho terminou com " + std::to_string(situacao));
  return texto;
}

std::string texto_como_usuario(uid_t usuario, const std::function<std::string()>& corpo) {
  auto texto = como_usuario(usuario, corpo);
  return texto ? *texto : "sem resposta: " + texto.error();
}

RepeticaoComoUsuario::RepeticaoComoUsuario(uid_t usuario, std::function<void()> passo, std::size_t limite) {
  // `parar` carries the stop signal from parent to child, and `pronto` carries one byte from child
  // to parent.
  auto parar = abrir_canal(), pronto = abrir_canal();
  if (!parar || !pronto) {
    parou_cedo_ = true;
    return;
  }
  filho_ = ::fork();
  if (filho_ == 0) {
    parar->escrita.fechar();
    pronto->leitura.fechar();
    if (!tornar_se(usuario)) ::_exit(3);
    for (std::size_t rodada = 0; rodada < limite; ++rodada) {
      passo();
      // Readiness is signalled only after the first round, so the constructor returns with `passo`
      // already done once.
      if (rodada == 0) {
        const char um = 1;
        if (::write(pronto->escrita.get(), &um, 1) != 1) ::_exit(4);
        pronto->escrita.fechar();
      }
      // The parent closed its end: stop here, between two rounds.
      pollfd sinal{.fd = parar->leitura.get(), .events = POLLIN, .revents = 0};
      // A zero timeout keeps poll from blocking; once the parent closes `parar_` the read end
      // reports an event and the child exits 0 between rounds.
      if (::poll(&sinal, 1, 0) != 0) ::_exit(0);
    }
    ::_exit(5);
  }
  // Closing this copy lets the read below see end of file if the child dies before writing, as
  // when tornar_se fails.
  pronto->escrita.fechar();
  parar_ = std::move(parar->escrita);
  char um = 0;
  ssize_t n;
  while ((n = ::read(pronto->leitura.get(), &um, 1)) < 0 && errno == EINTR) {
  }
  if (filho_ < 0 || n != 1) parou_cedo_ = true;
}

RepeticaoComoUsuario::~RepeticaoComoUsuario() {
  // Closing first is what makes the child's poll fire; waiting before it would block until
  // `limite` rounds had run.
  parar_.fechar();
  if (filho_ > 0) esperar(filho_);
}

}  // namespace qv::teste
