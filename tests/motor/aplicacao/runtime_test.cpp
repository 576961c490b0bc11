#include "patcher/aplicacao/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

#include "patcher/base/erro_sistema.hpp"

namespace {

TEST(ErroSistema, MensagemDoSistemaComCodigo) {
  EXPECT_EQ(qv::erro_sistema(2), "No such file or directory (os error 2)");
  EXPECT_EQ(qv::erro_sistema(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

TEST(Runtime, TarefasQueEsperamUmasAsOutrasNaoTravam) {
  // More mutually waiting tasks than the pool starts with: the pool must grow.
  qv::Runtime rt;
  constexpr int N = 8;
  std::latch todas(N);
  std::atomic<int> feitas{0};
  for (int i = 0; i < N; ++i) {
    rt.tarefa([&] {
      todas.arrive_and_wait();
      ++feitas;
    });
  }
  for (int i = 0; i < 200 && feitas < N; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(feitas, N);
}

TEST(Runtime, JobDevolveResultadoOuTextoDeFalha) {
  qv::Runtime rt;
  auto bom = rt.bloqueante([] { return 42; });
  auto ruim = rt.bloqueante([]() -> int { throw std::runtime_error("quebrou"); });
  auto r1 = bom.esperar();
  ASSERT_TRUE(r1.has_value());
  EXPECT_EQ(*r1, 42);
  auto r2 = ruim.esperar();
  ASSERT_FALSE(r2.has_value());
  EXPECT_NE(r2.error().find(qv::TEXTO_FALHA_JUNCAO), std::string::npos);
}

}  // namespace
