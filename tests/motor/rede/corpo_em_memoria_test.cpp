/*
 * Tests that an in-memory body, given a bound and then a reserve from the response head, keeps its
 * buffer capacity within that bound while chunks are appended up to the bound, and only
 * reallocates while it holds at most half the bound. A second test appends past the bound and
 * checks that no byte is lost.
 */
#include "patcher/rede/corpo_em_memoria.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using qv::http::CorpoEmMemoria;

TEST(CorpoEmMemoria, NuncaPassaDoLimiteNemCopiaMaisQueMetadeDele) {
  struct Caso {
    const char* nome;
    std::uint64_t limite;
    std::size_t pedaco;
    std::optional<std::uint64_t> declarado;  // the head's length
  };
  // The cases vary the chunk size against the bound, including an odd bound that no chunk divides.
  // They also cover declared lengths below, at, just over half of and above the bound.
  const Caso casos[] = {
      {"byte a byte", 100'000, 1, {}},
      {"pedaços de rede", 100'000, 1460, {}},
      {"pedaços de 16 KiB", 1 << 20, 16 << 10, {}},
      {"limite ímpar, pedaço que não o divide", 999'999, 4096, {}},
      {"um pedaço só", 100'000, 100'000, {}},
      {"declarado no limite", 100'000, 1460, 100'000},
      // A declared length is only a hint: a longer body still stays within the bound.
      {"declarado pouco acima da metade", 100'000, 1460, 50'001},
      {"declarado pequeno", 100'000, 1460, 10},
      {"declarado além do limite", 100'000, 1460, 100'001},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    CorpoEmMemoria corpo(caso.limite);
    corpo.reservar(qv::http::Cabeca{.status = 200, .comprimento = caso.declarado});
    // The reserve alone must already respect the bound, even when the head declares 100'001 for a
    // 100'000 bound.
    EXPECT_LE(corpo.texto().capacity(), caso.limite);
    std::string esperado;
    std::size_t n = 0;
    while (esperado.size() < caso.limite) {
      // The last chunk is trimmed to what is left. With bound 999'999 and 4096-byte chunks, the
      // 245th chunk carries 999'999 − 244·4096 = 575 bytes.
      const std::string pedaco(std::min<std::uint64_t>(caso.pedaco, caso.limite - esperado.size()),
                               static_cast<char>('a' + n++ % 26));
      const auto antes = corpo.texto().capacity();
      const auto cheio = corpo.texto().size();
      corpo.acrescentar(pedaco);
      esperado += pedaco;
      ASSERT_LE(corpo.texto().capacity(), caso.limite) << "depois de " << cheio << " bytes";
      // A growth copies what the old block holds: never more than half the bound.
      if (corpo.texto().capacity() != antes) {
        // cheio is the size before this append. With a 100'000 bound, a growth is allowed only
        // when at most 50'000 bytes were held.
        ASSERT_LE(2 * cheio, caso.limite) << cheio;
      }
    }
    EXPECT_EQ(corpo.texto(), esperado);
    // Taking the text from an rvalue must yield the same content as the view.
    EXPECT_EQ(std::move(corpo).tomar(), esperado);
  }
}

TEST(CorpoEmMemoria, AlemDoLimiteCresceComoUmTextoQualquer) {
  // Fill exactly to the bound of 100, then append 50 more.
  CorpoEmMemoria corpo(100);
  corpo.acrescentar(std::string(100, 'a'));
  corpo.acrescentar(std::string(50, 'b'));
  EXPECT_EQ(corpo.texto(), std::string(100, 'a') + std::string(50, 'b'));
}

}  // namespace
