/*
 * Exercises qv::Runtime from outside, through four services. tarefa runs work on a pool and
 * returns a handle whose esperar yields an expected-like value. repartir spreads a range of
 * indices over a bounded number of workers and returns only when all have run. bloqueante turns a
 * thrown exception into an error text. escrita hands out a guard that encerrar_escritas waits for,
 * and after which no new guard is granted. Where a broken runtime would block, the tests poll or
 * sleep with bounds instead of waiting indefinitely.
 */
#include "patcher/aplicacao/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Runtime, TarefasQueEsperamUmasAsOutrasNaoTravam) {
  // More mutually waiting tasks than the pool starts with: the pool must grow.
  qv::Runtime rt;
  // Every task blocks on the same latch, so none can count itself done until all eight are running
  // at once.
  constexpr int N = 8;
  std::latch todas(N);
  std::atomic<int> feitas{0};
  for (int i = 0; i < N; ++i) {
    rt.tarefa([&] {
      todas.arrive_and_wait();
      ++feitas;
    });
  }
  // Polls up to 200 times at 10 ms, about 2 s in all, and leaves early once every task has
  // counted.
  for (int i = 0; i < 200 && feitas < N; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(feitas, N);
}

TEST(Runtime, TarefaDevolveAlgoAEsperar) {
  qv::Runtime rt;
  auto tarefa = rt.tarefa([] { return std::string("feito"); });
  // Blocks until the task has run; the result is checked with has_value before it is dereferenced.
  auto resultado = tarefa.esperar();
  ASSERT_TRUE(resultado.has_value());
  EXPECT_EQ(*resultado, "feito");
}

TEST(Runtime, RepartirFazCadaIndiceUmaVezComNoMaximoNTrabalhadores) {
  qv::Runtime rt;
  constexpr std::size_t N = 40;
  constexpr std::size_t TRABALHADORES = 3;
  std::vector<std::atomic<int>> vezes(N);
  // em_curso is how many calls are running now; maximo is the highest value em_curso has reached.
  std::atomic<std::size_t> em_curso{0}, maximo{0};
  // The first three indices wait for one another: they can only end if three run at once.
  std::latch primeiros(TRABALHADORES);
  rt.repartir(TRABALHADORES, N, [&](std::size_t i) {
    const std::size_t agora = ++em_curso;
    // Raises maximo to agora only if agora is larger; on failure compare_exchange_weak reloads
    // visto, so the loop retries until maximo is at least agora.
    for (std::size_t visto = maximo; visto < agora && !maximo.compare_exchange_weak(visto, agora);) {
    }
    // Indices 0, 1 and 2 block on the latch, so they finish only if three workers run them at the
    // same time.
    if (i < TRABALHADORES) primeiros.arrive_and_wait();
    ++vezes[i];
    --em_curso;
  });
  for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(vezes[i], 1) << i;
  // Three is both the minimum the latch demands and the cap passed to repartir, so any other value
  // breaks one of the two rules.
  EXPECT_EQ(maximo, TRABALHADORES);
  EXPECT_EQ(em_curso, 0u);

  // One worker is the calling thread itself, in index order.
  std::vector<std::size_t> ordem;
  rt.repartir(1, 5, [&](std::size_t i) { ordem.push_back(i); });
  EXPECT_EQ(ordem, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // With zero indices the body must never be called.
  rt.repartir(4, 0, [&](std::size_t) { ADD_FAILURE(); });
}

TEST(Runtime, RepartirTerminaTodosAntesDeRelancarAFalha) {
  qv::Runtime rt;
  std::atomic<int> feitos{0};
  try {
    rt.repartir(4, 20, [&](std::size_t i) {
      if (i == 3) throw std::runtime_error("quebrou");
      ++feitos;
    });
    ADD_FAILURE() << "sem exceção";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "quebrou");
  }
  // 19 is the 20 indices minus the one that threw, so every other index ran before the exception
  // reached the caller.
  EXPECT_EQ(feitos, 19);
}

TEST(Runtime, JobDevolveResultadoOuTextoDeFalha) {
  qv::Runtime rt;
  auto bom = rt.bloqueante([] { return 42; });
  // The explicit int return type lets the throwing lambda stand for a job that yields a value; its
  // error text must contain TEXTO_FALHA_JUNCAO.
  auto ruim = rt.bloqueante([]() -> int { throw std::runtime_error("quebrou"); });
  auto r1 = bom.esperar();
  ASSERT_TRUE(r1.has_value());
  EXPECT_EQ(*r1, 42);
  auto r2 = ruim.esperar();
  ASSERT_FALSE(r2.has_value());
  EXPECT_NE(r2.error().find(qv::TEXTO_FALHA_JUNCAO), std::string::npos);
}

TEST(Runtime, ASaidaEsperaAEscritaEmCurso) {
  qv::Runtime rt;
  std::binary_semaphore comecou(0), pode_terminar(0);
  std::atomic<bool> terminou{false};
  std::thread escritor([&] {
    // The guard is held from here until the writer thread ends, across both semaphore waits.
    const auto escrevendo = rt.escrita();
    comecou.release();
    pode_terminar.acquire();
    terminou = true;
  });
  // Makes sure the guard is already held before the exit is asked for.
  comecou.acquire();
  std::atomic<bool> encerrou{false};
  bool escrita_terminada_ao_encerrar = false;
  std::thread saida([&] {
    rt.encerrar_escritas();
    // Read only after encerrar_escritas returns, so it must already see the write as finished.
    escrita_terminada_ao_encerrar = terminou;
    encerrou = true;
  });
  // The exit waits however long the write takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The writer is still held by pode_terminar, so after 50 ms the exit must still be waiting.
  EXPECT_FALSE(encerrou);
  pode_terminar.release();
  saida.join();
  escritor.join();
  EXPECT_TRUE(escrita_terminada_ao_encerrar);
}

TEST(Runtime, UmaEscritaPedidaDepoisDaSaidaNaoComeca) {
  // The waiting thread shares the runtime, which so outlives the test: the process ends first.
  auto rt = std::make_shared<qv::Runtime>();
  rt->encerrar_escritas();
  auto comecou = std::make_shared<std::atomic<bool>>(false);
  // The thread is detached and keeps its own shared_ptr copies; if escrita never returns, the
  // thread never ends.
  std::thread([rt, comecou] {
    const auto escrevendo = rt->escrita();
    *comecou = true;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // After 50 ms the guard must still not have been granted.
  EXPECT_FALSE(*comecou);
}

}  // namespace
