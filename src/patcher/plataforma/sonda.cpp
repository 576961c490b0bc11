#include "patcher/plataforma/sonda.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "patcher/base/descritor.hpp"
#include "patcher/base/handle.hpp"

namespace qv {

namespace {

using ListaEnderecos = handle<addrinfo, freeaddrinfo>;

struct HostPorta {
  std::string host;
  std::string porta;
};

// "host:port" or "[ipv6]:port"; the port must be a decimal number up to 65535.
std::optional<HostPorta> separar(std::string_view endereco) {
  std::string_view host;
  std::string_view porta;
  if (endereco.starts_with('[')) {
    auto fim = endereco.find("]:");
    if (fim == std::string_view::npos) return std::nullopt;
    host = endereco.substr(1, fim - 1);
    porta = endereco.substr(fim + 2);
  } else {
    auto dois_pontos = endereco.rfind(':');
    if (dois_pontos == std::string_view::npos) return std::nullopt;
    host = endereco.substr(0, dois_pontos);
    porta = endereco.substr(dois_pontos + 1);
  }
  unsigned numero = 0;
  auto [fim, erro] = std::from_chars(porta.data(), porta.data() + porta.size(), numero);
  if (porta.empty() || erro != std::errc{} || fim != porta.data() + porta.size() || numero > 65535) {
    return std::nullopt;
  }
  return HostPorta{std::string(host), std::string(porta)};
}

// A literal address is taken as it is; only other host text goes to name resolution.
ListaEnderecos resolver(const HostPorta& alvo) {
  addrinfo dicas{};
  dicas.ai_family = AF_UNSPEC;
  dicas.ai_socktype = SOCK_STREAM;
  dicas.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* lista = nullptr;
  if (getaddrinfo(alvo.host.c_str(), alvo.porta.c_str(), &dicas, &lista) != 0) {
    dicas.ai_flags = AI_NUMERICSERV;
    lista = nullptr;
    if (getaddrinfo(alvo.host.c_str(), alvo.porta.c_str(), &dicas, &lista) != 0) return nullptr;
  }
  return ListaEnderecos(lista);
}

bool bloqueante(int fd, bool sim) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = sim ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

bool sem_erro_pendente(int fd) {
  int erro = 0;
  socklen_t tamanho = sizeof erro;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &tamanho) == 0 && erro == 0;
}

// Waits for the connection in progress to finish. Unlike a Windows socket, which lands in the
// error set when the attempt fails, a Linux socket turns writable either way; the pending
// error tells a made connection from a failed one.
bool aguardar_conexao(int fd, std::chrono::milliseconds espera) {
  const auto prazo = std::chrono::steady_clock::now() + espera;
  for (;;) {
    auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
    if (resta.count() < 0) resta = std::chrono::milliseconds(0);
    pollfd alvo{.fd = fd, .events = POLLOUT, .revents = 0};
    // poll, not select: the launcher's descriptors can pass FD_SETSIZE.
    int prontos = poll(&alvo, 1, static_cast<int>(resta.count()));
    if (prontos < 0 && errno == EINTR) continue;
    if (prontos <= 0) return false;
    return sem_erro_pendente(fd);
  }
}

}  // namespace

bool sondar_servidor(std::string_view endereco, std::chrono::milliseconds espera) {
  auto alvo = separar(endereco);
  if (!alvo) return false;
  ListaEnderecos enderecos = resolver(*alvo);
  if (!enderecos) return false;
  const addrinfo& primeiro = *enderecos;

  Descritor soquete(socket(primeiro.ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!soquete.valido()) return false;
  if (!bloqueante(soquete.get(), false)) return false;
  int conectou = connect(soquete.get(), primeiro.ai_addr, primeiro.ai_addrlen);
  int erro_conexao = conectou == 0 ? 0 : errno;
  if (!bloqueante(soquete.get(), true)) return false;

  if (conectou == 0) return true;
  if (erro_conexao != EINPROGRESS) return false;
  return aguardar_conexao(soquete.get(), espera);
}

}  // namespace qv
