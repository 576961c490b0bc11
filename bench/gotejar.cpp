// A hostile launcher-update server for the window benchmark: on an ephemeral port of 127.0.0.1
// it answers every request with an installer of TAMANHO bytes, sent in writes of ESCRITA bytes,
// each put on the wire at once (TCP_NODELAY), as fast as the client takes them.
//   qv_bench_gotejar TAMANHO ESCRITA PORTA_ARQUIVO RELATORIO
// Writes its port to PORTA_ARQUIVO once it listens; serves one connection at a time until it is
// stopped. When a connection ends it appends "enviados N de TAMANHO em S s" to RELATORIO.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Closes a socket when it goes out of scope.
class Soquete {
 public:
  explicit Soquete(int fd) : fd_(fd) {}
  ~Soquete() {
    if (fd_ >= 0) ::close(fd_);
  }
  Soquete(const Soquete&) = delete;
  Soquete& operator=(const Soquete&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool enviar(int fd, std::string_view dados) {
  while (!dados.empty()) {
    const ssize_t n = ::send(fd, dados.data(), dados.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    dados.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the end of the request head; false when the client left first.
bool ler_cabeca(int fd) {
  std::string recebido;
  char buf[4096];
  while (recebido.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0 || recebido.size() > 65536) return false;
    recebido.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::uint64_t servir(int fd, std::uint64_t tamanho, std::size_t escrita) {
  if (!ler_cabeca(fd)) return 0;
  const std::string cabeca = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(tamanho) + "\r\nConnection: close\r\n\r\n";
  if (!enviar(fd, cabeca)) return 0;
  // Filler: the feed's signature matches nothing, so the bytes are never installed.
  const std::string bloco(escrita, 'x');
  std::uint64_t enviados = 0;
  while (enviados < tamanho) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(escrita, tamanho - enviados));
    if (!enviar(fd, std::string_view(bloco).substr(0, n))) break;
    enviados += n;
  }
  return enviados;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return std::fprintf(stderr, "uso: veja o início de gotejar.cpp\n"), 2;
  const std::uint64_t tamanho = std::strtoull(argv[1], nullptr, 10);
  const std::size_t escrita = std::max<std::size_t>(std::strtoul(argv[2], nullptr, 10), 1);
  Soquete ouvinte(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (ouvinte.get() < 0) return std::perror("socket"), 1;
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t comprimento = sizeof endereco;
  if (::bind(ouvinte.get(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      ::listen(ouvinte.get(), 8) != 0 ||
      ::getsockname(ouvinte.get(), reinterpret_cast<sockaddr*>(&endereco), &comprimento) != 0)
    return std::perror("bind/listen"), 1;
  {
    // Written whole, then renamed: the caller polls for the name.
    const std::string provisorio = std::string(argv[3]) + ".tmp";
    std::ofstream(provisorio) << ntohs(endereco.sin_port) << "\n";
    if (std::rename(provisorio.c_str(), argv[3]) != 0) return std::perror("rename"), 1;
  }
  for (;;) {
    Soquete cliente(::accept4(ouvinte.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (cliente.get() < 0) continue;
    int um = 1;
    ::setsockopt(cliente.get(), IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    const auto inicio = std::chrono::steady_clock::now();
    const std::uint64_t enviados = servir(cliente.get(), tamanho, escrita);
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::ofstream(argv[4], std::ios::app)
        << "enviados " << enviados << " de " << tamanho << " em " << segundos << " s\n";
  }
}
