#include "apoio/servidor_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "apoio/certificado_teste.hpp"
#include "apoio/openssl_teste.hpp"
#include "patcher/base/descritor.hpp"
#include "patcher/rede/cliente_http.hpp"

namespace qv::teste {
namespace {

constexpr std::size_t LIMITE_CABECA = 64 * 1024;
constexpr std::size_t LIMITE_CORPO = 16 * 1024 * 1024;

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The usual phrase; none on the wire for a code without one.
std::string razao_usual(int status) {
  std::string_view frase = http::frase_status(status);
  return frase.starts_with('<') ? std::string() : std::string(frase);
}

// Waits on one socket and the stop signal at once.
enum class Espera { pronto, parado, expirou };

class Conexao {
 public:
  // With `tls`, every byte goes through a TLS session on `fd`, which aceitar_tls() opens.
  Conexao(int fd, int sinal, SSL_CTX* tls) : fd_(fd), sinal_(sinal), tls_(tls) {}
  // A TLS session ends with its close_notify, so a body framed by the close reads as whole.
  ~Conexao() {
    if (ssl_ && aberta_) SSL_shutdown(ssl_.get());
  }

  // The TLS handshake; true at once without TLS. False when it fails or the server stops.
  bool aceitar_tls() {
    if (!tls_) return true;
    ssl_.reset(SSL_new(tls_));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) return false;
    for (;;) {
      const int r = SSL_accept(ssl_.get());
      if (r == 1) return aberta_ = true;
      if (!esperar_tls(r)) return false;
    }
  }

  Espera esperar(short eventos, int timeout_ms) {
    pollfd fds[2] = {{sinal_, POLLIN, 0}, {fd_, eventos, 0}};
    for (;;) {
      int r = ::poll(fds, 2, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Espera::parado;
      if (r == 0) return Espera::expirou;
      if (fds[0].revents) return Espera::parado;
      return Espera::pronto;
    }
  }

  // Sends everything; false when the client left or the server stops.
  bool enviar(std::string_view dados) {
    while (!dados.empty()) {
      std::size_t n = 0;
      if (ssl_) {
        const int r = SSL_write_ex(ssl_.get(), dados.data(), dados.size(), &n);
        if (r != 1) {
          if (!esperar_tls(r)) return false;
          continue;
        }
      } else {
        if (esperar(POLLOUT, -1) != Espera::pronto) return false;
        ssize_t enviados = ::send(fd_, dados.data(), dados.size(), MSG_NOSIGNAL);
        if (enviados < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (enviados <= 0) return false;
        n = static_cast<std::size_t>(enviados);
      }
      dados.remove_prefix(n);
    }
    return true;
  }

  // Waits for bytes from the client and reads some; 0 when the client left or the server stops.
  std::size_t ler(char* buf, std::size_t tamanho) {
    for (;;) {
      if (ssl_) {
        std::size_t n = 0;
        const int r = SSL_read_ex(ssl_.get(), buf, tamanho, &n);
        if (r == 1) return n;
        if (!esperar_tls(r)) return 0;
        continue;
      }
      if (esperar(POLLIN, -1) != Espera::pronto) return 0;
      ssize_t n = ::recv(fd_, buf, tamanho, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
  }

  // Appends what arrived to `pendente_`; false when the client left or the server stops.
  bool receber() {
    char buf[16 * 1024];
    const std::size_t n = ler(buf, sizeof buf);
    pendente_.append(buf, n);
    return n > 0;
  }

  // Reads the next request; nullopt when the connection is done.
  std::optional<Requisicao> ler_requisicao() {
    std::size_t fim;
    while ((fim = pendente_.find("\r\n\r\n")) == std::string::npos) {
      if (pendente_.size() > LIMITE_CABECA || !receber()) return std::nullopt;
    }
    std::string cabeca = pendente_.substr(0, fim);
    pendente_.erase(0, fim + 4);

    Requisicao req;
    std::size_t pos = cabeca.find("\r\n");
    std::string linha = cabeca.substr(0, pos);
    std::size_t e1 = linha.find(' ');
    std::size_t e2 = linha.rfind(' ');
    if (e1 == std::string::npos || e2 == e1) return std::nullopt;
    req.metodo = linha.substr(0, e1);
    req.alvo = linha.substr(e1 + 1, e2 - e1 - 1);
    req.versao = linha.substr(e2 + 1);
    while (pos != std::string::npos) {
      std::size_t inicio = pos + 2;
      pos = cabeca.find("\r\n", inicio);
      std::string_view cab(cabeca.data() + inicio, (pos == std::string::npos ? cabeca.size() : pos) - inicio);
      std::size_t dois = cab.find(':');
      if (dois == std::string_view::npos) continue;
      req.cabecalhos.emplace_back(std::string(cab.substr(0, dois)), aparar(cab.substr(dois + 1)));
    }
    if (auto tamanho = req.cabecalho("Content-Length")) {
      std::size_t n = 0;
      try {
        n = std::stoul(*tamanho);
      } catch (...) {
        return std::nullopt;
      }
      if (n > LIMITE_CORPO) return std::nullopt;
      while (pendente_.size() < n) {
        if (!receber()) return std::nullopt;
      }
      req.corpo = pendente_.substr(0, n);
      pendente_.erase(0, n);
    }
    return req;
  }

  // Waits until the client leaves or the server stops, discarding whatever the client sends.
  void travar() {
    char buf[4096];
    while (ler(buf, sizeof buf) > 0) {
    }
  }

  // Pauses; false when the server stops meanwhile.
  bool pausar(std::chrono::milliseconds ms) {
    pollfd fd{sinal_, POLLIN, 0};
    auto limite = std::chrono::steady_clock::now() + ms;
    for (;;) {
      auto falta =
          std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
      if (falta.count() <= 0) return true;
      int r = ::poll(&fd, 1, static_cast<int>(falta.count()));
      if (r > 0) return false;
      if (r < 0 && errno != EINTR) return false;
    }
  }

 private:
  // After a TLS call that could not finish: waits for what it needs from the socket. False for
  // any other failure (the client left, the handshake failed) or when the server stops.
  bool esperar_tls(int resultado) {
    switch (SSL_get_error(ssl_.get(), resultado)) {
      case SSL_ERROR_WANT_READ:
        return esperar(POLLIN, -1) == Espera::pronto;
      case SSL_ERROR_WANT_WRITE:
        return esperar(POLLOUT, -1) == Espera::pronto;
      default:
        // After a fatal error the session takes no close_notify; SSL_get_error reads this
        // thread's error queue, which must be empty before the next call.
        aberta_ = false;
        ERR_clear_error();
        return false;
    }
  }

  int fd_;
  int sinal_;
  SSL_CTX* tls_;
  SslPtr ssl_;
  bool aberta_ = false;   // the TLS handshake finished
  std::string pendente_;  // bytes read past the last request (pipelining)
};

SslCtxPtr contexto_tls(const CertificadoTeste& certificado) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  BioPtr bio_certificado(
      BIO_new_mem_buf(certificado.certificado.data(), static_cast<int>(certificado.certificado.size())));
  BioPtr bio_chave(BIO_new_mem_buf(certificado.chave.data(), static_cast<int>(certificado.chave.size())));
  if (!ctx || !bio_certificado || !bio_chave) throw std::runtime_error("SSL_CTX_new falhou");
  X509Ptr x509(PEM_read_bio_X509(bio_certificado.get(), nullptr, nullptr, nullptr));
  EvpPkeyPtr chave(PEM_read_bio_PrivateKey(bio_chave.get(), nullptr, nullptr, nullptr));
  if (!x509 || !chave || SSL_CTX_use_certificate(ctx.get(), x509.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), chave.get()) != 1)
    throw std::runtime_error("certificado do servidor TLS recusado");
  return ctx;
}

// Plays a script; the connection closes afterwards either way.
void executar(Conexao& conexao, const Roteiro& roteiro) {
  for (const Passo& passo : roteiro) {
    switch (passo.tipo) {
      case Passo::Tipo::bytes:
        if (!conexao.enviar(passo.dados)) return;
        break;
      case Passo::Tipo::pausa:
        if (!conexao.pausar(passo.duracao)) return;
        break;
      case Passo::Tipo::fechar:
        return;
      case Passo::Tipo::travar:
        conexao.travar();
        return;
      case Passo::Tipo::corpo_sem_fim: {
        const std::string enchimento(16 * 1024, 'x');
        while (conexao.enviar(enchimento)) {
        }
        return;
      }
      case Passo::Tipo::repetir:
        while (conexao.enviar(passo.dados) && conexao.pausar(passo.duracao)) {
        }
        return;
    }
  }
}

// Sends a response; true when the connection may serve another request.
bool responder(Conexao& conexao, const Requisicao& req, const Resposta& resp) {
  bool fechar_depois = !resp.manter_conexao || resp.enquadramento == Enquadramento::fechamento;
  if (auto c = req.cabecalho("Connection"); c && iguais_sem_caixa(*c, "close")) fechar_depois = true;
  bool cabeca_apenas = req.metodo == "HEAD";

  std::string razao = resp.razao ? *resp.razao : razao_usual(resp.status);
  std::string saida = "HTTP/1.1 " + std::to_string(resp.status) + " " + razao + "\r\n";
  for (const auto& [nome, valor] : resp.cabecalhos) saida += nome + ": " + valor + "\r\n";
  std::size_t declarado = resp.comprimento_declarado.value_or(resp.corpo.size());
  switch (resp.enquadramento) {
    case Enquadramento::comprimento:
      saida += "Content-Length: " + std::to_string(declarado) + "\r\n";
      if (declarado > resp.corpo.size()) fechar_depois = true;
      break;
    case Enquadramento::blocos:
      saida += "Transfer-Encoding: chunked\r\n";
      break;
    case Enquadramento::fechamento:
      break;
  }
  if (fechar_depois) saida += "Connection: close\r\n";
  saida += "\r\n";
  // A body sent in one piece leaves with its head, as a server writes a small response: the
  // client then finds it whole as soon as the head is in.
  if (resp.enquadramento == Enquadramento::comprimento && resp.tamanho_escrita == 0 && !cabeca_apenas)
    return conexao.enviar(saida + resp.corpo) && !fechar_depois;
  if (!conexao.enviar(saida)) return false;
  if (cabeca_apenas) return !fechar_depois;

  // The accepted socket has TCP_NODELAY, so every send leaves as a segment of its own.
  const auto enviar_corpo = [&](std::string_view dados) {
    const std::size_t escrita = resp.tamanho_escrita == 0 ? dados.size() : resp.tamanho_escrita;
    for (std::size_t i = 0; i < dados.size(); i += escrita) {
      if (!conexao.enviar(dados.substr(i, escrita))) return false;
    }
    return true;
  };
  if (resp.enquadramento == Enquadramento::blocos) {
    std::size_t passo = std::max<std::size_t>(resp.tamanho_bloco, 1);
    for (std::size_t i = 0; i < resp.corpo.size(); i += passo) {
      std::string_view bloco = std::string_view(resp.corpo).substr(i, passo);
      char tamanho[32];
      std::snprintf(tamanho, sizeof tamanho, "%zx\r\n", bloco.size());
      if (!conexao.enviar(tamanho) || !enviar_corpo(bloco) || !conexao.enviar("\r\n")) return false;
    }
    if (!conexao.enviar("0\r\n\r\n")) return false;
  } else {
    if (!enviar_corpo(resp.corpo)) return false;
  }
  return !fechar_depois;
}

}  // namespace

std::optional<std::string> Requisicao::cabecalho(std::string_view nome) const {
  for (const auto& [n, v] : cabecalhos) {
    if (iguais_sem_caixa(n, nome)) return v;
  }
  return std::nullopt;
}

Passo bytes(std::string dados) { return Passo{Passo::Tipo::bytes, std::move(dados), {}}; }
Passo pausa(std::chrono::milliseconds ms) { return Passo{Passo::Tipo::pausa, {}, ms}; }
Passo fechar() { return Passo{Passo::Tipo::fechar, {}, {}}; }
Passo travar() { return Passo{Passo::Tipo::travar, {}, {}}; }
Passo corpo_sem_fim() { return Passo{Passo::Tipo::corpo_sem_fim, {}, {}}; }
Passo repetir(std::string dados, std::chrono::milliseconds intervalo) {
  return Passo{Passo::Tipo::repetir, std::move(dados), intervalo};
}

std::string cabeca(int status, const Cabecalhos& cabecalhos, std::string_view razao) {
  std::string saida = "HTTP/1.1 " + std::to_string(status) + " " + std::string(razao) + "\r\n";
  for (const auto& [nome, valor] : cabecalhos) saida += nome + ": " + valor + "\r\n";
  return saida + "\r\n";
}

struct ServidorHttp::Tls {
  SslCtxPtr contexto;
};

ServidorHttp::ServidorHttp(Tratador tratador) : ServidorHttp(std::move(tratador), std::unique_ptr<Tls>()) {}

ServidorHttp::ServidorHttp(Tratador tratador, const CertificadoTeste& certificado)
    : ServidorHttp(std::move(tratador), std::make_unique<Tls>(Tls{contexto_tls(certificado)})) {}

ServidorHttp::ServidorHttp(Tratador tratador, std::unique_ptr<Tls> tls)
    : tls_(std::move(tls)), tratador_(std::move(tratador)) {
  int par[2];
  if (::pipe2(par, O_CLOEXEC) != 0) throw std::runtime_error("pipe falhou");
  sinal_leitura_ = par[0];
  sinal_escrita_ = par[1];

  ouvinte_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (ouvinte_ < 0) throw std::runtime_error("socket falhou");
  int um = 1;
  ::setsockopt(ouvinte_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  endereco.sin_port = 0;
  if (::bind(ouvinte_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      ::listen(ouvinte_, 64) != 0) {
    ::close(ouvinte_);
    ::close(sinal_leitura_);
    ::close(sinal_escrita_);
    throw std::runtime_error("bind/listen em 127.0.0.1 falhou");
  }
  socklen_t tamanho = sizeof endereco;
  ::getsockname(ouvinte_, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
  porta_ = ntohs(endereco.sin_port);
  thread_aceite_ = std::thread([this] { aceitar(); });
}

ServidorHttp::~ServidorHttp() {
  parar();
  ::close(sinal_leitura_);
  ::close(sinal_escrita_);
}

std::string ServidorHttp::url(std::string_view caminho) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(porta_) + std::string(caminho);
}

void ServidorHttp::tratar(Tratador tratador) {
  std::lock_guard trava(mutex_);
  tratador_ = std::move(tratador);
}

Tratador ServidorHttp::tratador_atual() const {
  std::lock_guard trava(mutex_);
  return tratador_;
}

std::vector<Requisicao> ServidorHttp::requisicoes() const {
  std::lock_guard trava(mutex_);
  return requisicoes_;
}

std::size_t ServidorHttp::conexoes_aceitas() const {
  std::lock_guard trava(mutex_);
  return conexoes_;
}

void ServidorHttp::registrar(const Requisicao& req) {
  std::lock_guard trava(mutex_);
  requisicoes_.push_back(req);
}

void ServidorHttp::parar() {
  {
    std::lock_guard trava(mutex_);
    if (parado_) return;
    parado_ = true;
  }
  // The pipe is never read, so it stays readable and wakes every present and future wait.
  char c = 1;
  while (::write(sinal_escrita_, &c, 1) < 0 && errno == EINTR) {
  }
  if (thread_aceite_.joinable()) thread_aceite_.join();
  ::close(ouvinte_);
  std::list<std::thread> threads;
  {
    std::lock_guard trava(mutex_);
    threads.swap(threads_conexao_);
  }
  for (auto& t : threads) t.join();
}

void ServidorHttp::aceitar() {
  for (;;) {
    pollfd fds[2] = {{sinal_leitura_, POLLIN, 0}, {ouvinte_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[0].revents) return;
    int cliente = ::accept4(ouvinte_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (cliente < 0) continue;
    int um = 1;
    ::setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    std::lock_guard trava(mutex_);
    std::size_t numero = ++conexoes_;
    threads_conexao_.emplace_back([this, cliente, numero] { atender(cliente, numero); });
  }
}

void ServidorHttp::atender(int socket, std::size_t numero) {
  Descritor fd(socket);
  if (tls_) {
    // OpenSSL writes with plain write(), which raises SIGPIPE once the client has gone; blocked
    // on this connection's thread, the write fails with EPIPE instead.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  }
  Conexao conexao(fd.get(), sinal_leitura_, tls_ ? tls_->contexto.get() : nullptr);
  if (!conexao.aceitar_tls()) return;
  const std::string origem = url("");
  for (;;) {
    std::optional<Requisicao> req = conexao.ler_requisicao();
    if (!req) return;
    req->conexao = numero;
    req->origem = origem;
    registrar(*req);

    Acao acao;
    try {
      Tratador tratador = tratador_atual();
      acao = tratador ? tratador(*req) : Acao(Resposta{.status = 404});
    } catch (...) {
      acao = Resposta{.status = 500, .manter_conexao = false};
    }
    if (auto* roteiro = std::get_if<Roteiro>(&acao)) {
      executar(conexao, *roteiro);
      return;
    }
    if (!responder(conexao, *req, std::get<Resposta>(acao))) return;
  }
}

}  // namespace qv::teste
