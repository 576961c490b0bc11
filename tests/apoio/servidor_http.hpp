#pragma once

// An in-process HTTP/1.1 server on 127.0.0.1 for tests, scriptable per request.
//
//   qv::teste::ServidorHttp servidor([](const qv::teste::Requisicao& req) -> qv::teste::Acao {
//     if (req.alvo == "/manifest.json") return qv::teste::Resposta{.corpo = "{}"};
//     if (req.alvo == "/lento")
//       return qv::teste::Roteiro{qv::teste::bytes("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"),
//                                 qv::teste::travar()};
//     return qv::teste::Resposta{.status = 404};
//   });
//   cliente.get(servidor.url("/manifest.json"));
//   EXPECT_EQ(servidor.conexoes_aceitas(), 1u);
//   EXPECT_EQ(servidor.requisicoes()[0].cabecalho("user-agent"), "...");
//
// Behaviour:
// - Listens on an ephemeral port of 127.0.0.1 only; one thread per accepted connection.
// - Reads a request head (at most 64 KiB) and a Content-Length body (at most 16 MiB; chunked
//   request bodies are not supported), records it, then calls the handler on the connection's
//   thread (handlers may run concurrently). A handler that throws gives a 500.
// - A `Resposta` is framed by Content-Length (the default), chunked or by closing the connection.
//   The connection is kept alive after it unless the response or the request asks to close, so
//   connection reuse shows in `conexoes_aceitas()`. HEAD requests get the head only.
// - A `Roteiro` sends bytes exactly as written, step by step; the connection closes when the
//   script ends (or at `fechar()`), so scripts never leave a connection alive.
// - The destructor (or `parar()`) returns promptly even with stalled or endless scripts, paused
//   steps and idle keep-alive connections: every wait also watches a stop signal.
// - Given a certificate, it speaks https: every connection starts with a TLS handshake, and
//   requests, replies and scripts travel inside it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace qv::teste {

using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

struct Requisicao {
  std::string metodo;     // "GET"
  std::string alvo;       // the request target as sent, with its query: "/a/b?x=1"
  std::string versao;     // "HTTP/1.1"
  Cabecalhos cabecalhos;  // in arrival order, names as sent
  std::string corpo;
  std::size_t conexao = 0;  // 1 for the first accepted connection, 2 for the next...
  std::string origem;       // "http://127.0.0.1:PORT" (or https), handy for Location headers

  // The first header with this name (case-insensitive), if any.
  std::optional<std::string> cabecalho(std::string_view nome) const;
};

enum class Enquadramento {
  comprimento,  // Content-Length (corpo.size() or comprimento_declarado)
  blocos,       // Transfer-Encoding: chunked, corpo split in pieces of tamanho_bloco
  fechamento,   // no length: the body ends when the server closes the connection
};

struct Resposta {
  int status = 200;
  // The reason phrase; nullopt gives the standard one ("" sends none).
  std::optional<std::string> razao{};
  Cabecalhos cabecalhos{};  // sent as given; framing and Connection headers are added
  std::string corpo{};
  Enquadramento enquadramento = Enquadramento::comprimento;
  // Content-Length to announce instead of corpo.size() (a larger one makes the body break off:
  // the connection then closes after corpo).
  std::optional<std::size_t> comprimento_declarado{};
  std::size_t tamanho_bloco = 4096;  // for Enquadramento::blocos
  bool manter_conexao = true;        // false adds "Connection: close" and closes after
  // Writes the body (each block's data, when chunked) in sends of at most this many bytes,
  // each on the wire at once, so the client meets pieces that small; 0: one send, which for a
  // body framed by its length also carries the head.
  std::size_t tamanho_escrita = 0;
};

// One step of a byte-level script.
struct Passo {
  enum class Tipo { bytes, pausa, fechar, travar, corpo_sem_fim, repetir };
  Tipo tipo;
  std::string dados{};
  std::chrono::milliseconds duracao{0};
};
using Roteiro = std::vector<Passo>;

Passo bytes(std::string dados);             // sends these bytes exactly
Passo pausa(std::chrono::milliseconds ms);  // waits (cut short when the server stops)
Passo fechar();                             // closes the connection now
Passo travar();                             // sends nothing more until the client leaves or the server stops
Passo corpo_sem_fim();  // sends filler bytes ('x') until the client leaves or the server stops
// Sends these bytes, pauses, and again, until the client leaves or the server stops.
Passo repetir(std::string dados, std::chrono::milliseconds intervalo);

// A status line plus headers ending in the blank line, e.g. cabeca(200, {{"Content-Length", "9"}}).
std::string cabeca(int status, const Cabecalhos& cabecalhos = {}, std::string_view razao = "OK");

using Acao = std::variant<Resposta, Roteiro>;
using Tratador = std::function<Acao(const Requisicao&)>;

struct CertificadoTeste;

class ServidorHttp {
 public:
  explicit ServidorHttp(Tratador tratador);
  // Over TLS, presenting this certificate.
  ServidorHttp(Tratador tratador, const CertificadoTeste& certificado);
  ~ServidorHttp();  // parar()
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::uint16_t porta() const { return porta_; }
  // "http://127.0.0.1:PORT" + caminho, or "https://..." over TLS.
  std::string url(std::string_view caminho = "/") const;

  // Replaces the handler for the requests that arrive from now on.
  void tratar(Tratador tratador);

  // Every request received so far, in arrival order.
  std::vector<Requisicao> requisicoes() const;
  std::size_t conexoes_aceitas() const;

  // Stops accepting, wakes every connection and joins all threads. Idempotent.
  void parar();

 private:
  struct Tls;
  ServidorHttp(Tratador tratador, std::unique_ptr<Tls> tls);
  void aceitar();
  void atender(int socket, std::size_t numero);
  Tratador tratador_atual() const;
  void registrar(const Requisicao& req);

  std::unique_ptr<Tls> tls_;  // unset: plain HTTP

  int ouvinte_ = -1;
  int sinal_leitura_ = -1;  // readable once parar() ran; every wait polls it
  int sinal_escrita_ = -1;
  std::uint16_t porta_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  Tratador tratador_;
  std::vector<Requisicao> requisicoes_;
  std::size_t conexoes_ = 0;
  std::list<std::thread> threads_conexao_;
  bool parado_ = false;

  std::thread thread_aceite_;
};

}  // namespace qv::teste
