#include "apoio/usuario_teste.hpp"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::teste {

std::optional<uid_t> usuario_sem_registro(uid_t acima_de) {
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
  int canal[2];
  if (::pipe(canal) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const pid_t filho = ::fork();
  if (filho < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
  if (filho == 0) {
    ::close(canal[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(usuario) != 0 || ::setuid(usuario) != 0) ::_exit(3);
    const std::string texto = corpo();
    for (std::size_t feito = 0; feito < texto.size();) {
      const ssize_t n = ::write(canal[1], texto.data() + feito, texto.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      feito += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(canal[1]);
  std::string texto;
  char bloco[4096];
  for (;;) {
    const ssize_t n = ::read(canal[0], bloco, sizeof bloco);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  ::close(canal[0]);
  int situacao = 0;
  while (::waitpid(filho, &situacao, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(situacao) || WEXITSTATUS(situacao) != 0)
    return std::unexpected("o processo filho terminou com " + std::to_string(situacao));
  return texto;
}

RepeticaoComoUsuario::RepeticaoComoUsuario(uid_t usuario, std::function<void()> passo, std::size_t limite) {
  int parar[2], pronto[2];
  if (::pipe(parar) != 0) {
    parou_cedo_ = true;
    return;
  }
  if (::pipe(pronto) != 0) {
    ::close(parar[0]);
    ::close(parar[1]);
    parou_cedo_ = true;
    return;
  }
  filho_ = ::fork();
  if (filho_ == 0) {
    ::close(parar[1]);
    ::close(pronto[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(usuario) != 0 || ::setuid(usuario) != 0) ::_exit(3);
    for (std::size_t rodada = 0; rodada < limite; ++rodada) {
      passo();
      if (rodada == 0) {
        const char um = 1;
        if (::write(pronto[1], &um, 1) != 1) ::_exit(4);
        ::close(pronto[1]);
      }
      // The parent closed its end: stop here, between two rounds.
      pollfd sinal{.fd = parar[0], .events = POLLIN, .revents = 0};
      if (::poll(&sinal, 1, 0) != 0) ::_exit(0);
    }
    ::_exit(5);
  }
  ::close(parar[0]);
  ::close(pronto[1]);
  parar_ = parar[1];
  char um = 0;
  ssize_t n;
  while ((n = ::read(pronto[0], &um, 1)) < 0 && errno == EINTR) {
  }
  ::close(pronto[0]);
  if (filho_ < 0 || n != 1) parou_cedo_ = true;
}

RepeticaoComoUsuario::~RepeticaoComoUsuario() {
  if (parar_ >= 0) ::close(parar_);
  if (filho_ <= 0) return;
  int situacao = 0;
  while (::waitpid(filho_, &situacao, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qv::teste
