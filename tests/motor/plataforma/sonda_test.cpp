#include "patcher/plataforma/sonda.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "apoio/soquete_local.hpp"
#include "patcher/base/descritor.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using teste::endereco_local;
using teste::loopback;
using teste::porta_de;
using teste::soquete_local;

TEST(Sonda, ServidorQueAceitaDaVerdadeiroSemTrocarBytes) {
  Descritor ouvinte = soquete_local(8);
  EXPECT_TRUE(sondar_servidor(endereco_local(porta_de(ouvinte))));

  // The probe's connection waits in the queue; it was closed without a byte sent.
  Descritor aceito(accept4(ouvinte.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(aceito.valido());
  char byte;
  EXPECT_EQ(recv(aceito.get(), &byte, 1, 0), 0);
}

TEST(Sonda, PortaFechadaDaFalsoSemEsperar) {
  std::uint16_t porta;
  {
    Descritor livre = soquete_local(std::nullopt);
    porta = porta_de(livre);
  }
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(sondar_servidor(endereco_local(porta)));
  // Refused at once, not after the wait (which is 3 s).
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
}

TEST(Sonda, ServidorQueNaoAtendeDaFalsoAoFimDaEspera) {
  // A listener that never accepts: once its queue is full, new attempts get no answer at all.
  Descritor ouvinte = soquete_local(0);
  auto endereco = loopback(porta_de(ouvinte));
  std::vector<Descritor> enchimento;
  for (int i = 0; i < 16; ++i) {
    Descritor cliente(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(cliente.get(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco);
    pollfd alvo{.fd = cliente.get(), .events = POLLOUT, .revents = 0};
    const bool conectou = poll(&alvo, 1, 300) == 1;
    enchimento.push_back(std::move(cliente));
    if (!conectou) break;
  }

  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(sondar_servidor(endereco_local(porta_de(ouvinte))));
  const auto passou = std::chrono::steady_clock::now() - inicio;
  EXPECT_GE(passou, 2900ms);
  EXPECT_LT(passou, 10s);
}

TEST(Sonda, EnderecosQueNaoSeResolvemDaoFalso) {
  for (const std::string endereco :
       {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:70000", "127.0.0.1:7x", "[::1", "127.0.0.1:-1", "[::1]"}) {
    SCOPED_TRACE(endereco);
    EXPECT_FALSE(sondar_servidor(endereco, 500ms));
  }
}

}  // namespace
}  // namespace qv
