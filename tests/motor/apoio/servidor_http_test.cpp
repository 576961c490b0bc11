/*
 * Checks the loopback test HTTP server with a raw socket client. Each test builds the server with
 * a handler that maps a parsed Requisicao to an Acao. That is either a Resposta the server frames
 * itself (Content-Length or chunked, optionally in small writes), or a Roteiro of scripted steps
 * such as raw bytes, a pause, a stall or an endless body. Socket sends raw request text, and
 * ler_ate keeps any bytes beyond the requested end for the next call, so keep-alive responses can
 * be read one at a time. The server records every request and counts accepted connections, and the
 * tests read both back.
 */
#include "apoio/servidor_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using qv::teste::Resposta;
using qv::teste::Roteiro;
using qv::teste::ServidorHttp;

// A bare TCP client: the server's own tests must not depend on the client under test.
class Socket {
 public:
  explicit Socket(std::uint16_t porta) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = htons(porta);
    // A failed connect is recorded rather than thrown, so each test must check conectado itself.
    conectado_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
  }
  ~Socket() { ::close(fd_); }
  bool conectado() const { return conectado_; }
  void enviar(const std::string& dados) {
    // A failed gtest ASSERT here only returns from enviar, not from the calling test.
    ASSERT_EQ(::send(fd_, dados.data(), dados.size(), 0), ssize_t(dados.size()));
  }
  // Reads until `fim` has arrived, or until the server closes.
  std::string ler_ate(const std::string& fim) {
    // Stops once fim is in the buffer, or when recv returns 0 (peer closed) or an error.
    while (recebido_.find(fim) == std::string::npos) {
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      recebido_.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t pos = recebido_.find(fim);
    // Cuts just after the first fim, or takes everything if it never came: with buffer
    // "AB\r\n\r\nCD" and fim "\r\n\r\n", pos is 2, corte is 6, "AB\r\n\r\n" is returned and "CD"
    // is kept.
    std::size_t corte = pos == std::string::npos ? recebido_.size() : pos + fim.size();
    std::string saida = recebido_.substr(0, corte);
    recebido_.erase(0, corte);
    return saida;
  }

 private:
  int fd_;
  bool conectado_ = false;
  // Bytes received but not yet handed out by ler_ate.
  std::string recebido_;
};

TEST(ServidorHttpTeste, RespondeEMantemAConexaoEntreRequisicoes) {
  ServidorHttp servidor([](const qv::teste::Requisicao& req) -> qv::teste::Acao {
    // Echoing the target in a header shows which request each response answers.
    return Resposta{.cabecalhos = {{"X-Alvo", req.alvo}}, .corpo = "corpo"};
  });
  Socket s(servidor.porta());
  ASSERT_TRUE(s.conectado());
  s.enviar("GET /a?x=1 HTTP/1.1\r\nHost: h\r\nUser-Agent: ua\r\n\r\n");
  // The server adds Content-Length 5 itself after the handler's header.
  EXPECT_EQ(s.ler_ate("corpo"), "HTTP/1.1 200 OK\r\nX-Alvo: /a?x=1\r\nContent-Length: 5\r\n\r\ncorpo");
  // Second request on the same socket: the connection must still be open after the first response.
  s.enviar("GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(s.ler_ate("corpo").find("X-Alvo: /b"), std::string::npos);

  auto reqs = servidor.requisicoes();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].metodo, "GET");
  // Sent as "User-Agent" but looked up in lowercase, so header lookup ignores case.
  EXPECT_EQ(reqs[0].cabecalho("user-agent"), std::optional<std::string>("ua"));
  EXPECT_EQ(reqs[1].conexao, 1u);
  // Both requests came over one socket, so only one connection was accepted.
  EXPECT_EQ(servidor.conexoes_aceitas(), 1u);
}

TEST(ServidorHttpTeste, CorpoEmBlocos) {
  ServidorHttp servidor([](const qv::teste::Requisicao&) -> qv::teste::Acao {
    // Five body bytes in chunks of 2 give chunks of 2, 2 and 1, then the terminating zero-size
    // chunk.
    return Resposta{.corpo = "abcde", .enquadramento = qv::teste::Enquadramento::blocos, .tamanho_bloco = 2};
  });
  Socket s(servidor.porta());
  s.enviar("GET / HTTP/1.1\r\n\r\n");
  // Reading up to the zero-size chunk takes in the whole response.
  EXPECT_EQ(s.ler_ate("0\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n");
}

TEST(ServidorHttpTeste, CorpoEmEscritasPequenasChegaComOMesmoEnquadramento) {
  ServidorHttp servidor([](const qv::teste::Requisicao& req) -> qv::teste::Acao {
    if (req.alvo == "/blocos")
      return Resposta{.corpo = "abcdefg",
                      .enquadramento = qv::teste::Enquadramento::blocos,
                      .tamanho_bloco = 4,
                      .tamanho_escrita = 3};
    // Writing in 3-byte pieces must not change the bytes on the wire: the client still sees one
    // Content-Length body.
    return Resposta{.corpo = "abcdefg", .tamanho_escrita = 3};
  });
  Socket s(servidor.porta());
  s.enviar("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(s.ler_ate("abcdefg"), "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabcdefg");
  s.enviar("GET /blocos HTTP/1.1\r\n\r\n");
  EXPECT_EQ(s.ler_ate("0\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n");
}

// The server's destructor must return promptly although its clients are stuck in four different
// ways.
TEST(ServidorHttpTeste, ParaLogoComClientesTravados) {
  auto inicio = std::chrono::steady_clock::now();
  {
    ServidorHttp servidor([](const qv::teste::Requisicao& req) -> qv::teste::Acao {
      if (req.alvo == "/sem-fim")
        return Roteiro{qv::teste::bytes(qv::teste::cabeca(200)), qv::teste::corpo_sem_fim()};
      // The handler is paused for a minute, far longer than the test's bound.
      if (req.alvo == "/pausa") return Roteiro{qv::teste::pausa(60s)};
      // Declares 9 body bytes, then stalls without sending any.
      return Roteiro{qv::teste::bytes(qv::teste::cabeca(200, {{"Content-Length", "9"}})),
                     qv::teste::travar()};
    });
    Socket travado(servidor.porta()), sem_fim(servidor.porta()), pausado(servidor.porta()),
        ocioso(servidor.porta());
    travado.enviar("GET / HTTP/1.1\r\n\r\n");
    sem_fim.enviar("GET /sem-fim HTTP/1.1\r\n\r\n");  // never read: the server blocks on a full socket
    pausado.enviar("GET /pausa HTTP/1.1\r\n\r\n");
    // The stalled client receives only the head.
    EXPECT_EQ(travado.ler_ate("\r\n\r\n"), "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
    while (servidor.requisicoes().size() < 3) std::this_thread::sleep_for(1ms);
  }
  // The 30 s bound is well under the 60 s pause, so passing shows the pause was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
}

}  // namespace
