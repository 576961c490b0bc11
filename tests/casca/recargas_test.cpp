/*
 * Each case feeds a fresh LimiteRecargas a series of end times and compares its yes/no answers.
 * Three ends in a row reload, a fourth before 60 s after the first is refused, and at exactly 60 s
 * the first no longer counts.
 */
#include "casca/nucleo/recargas.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

namespace {

using namespace qv::casca;
using namespace std::chrono_literals;

TEST(LimiteRecargas, RecarregaTresVezesPorMinuto) {
  const struct {
    std::string_view caso;
    std::vector<std::chrono::milliseconds> fins;  // since the first
    std::vector<bool> recarrega;
  } casos[] = {
      {"três fins seguidos", {0ms, 1ms, 2ms}, {true, true, true}},
      {"o quarto dentro de um minuto encerra", {0ms, 1s, 2s, 59'999ms}, {true, true, true, false}},
      {"um minuto depois do primeiro ele já não conta", {0ms, 1s, 2s, 60s}, {true, true, true, true}},
      {"fins espaçados voltam sempre",
       {0ms, 30s, 60s, 90s, 120s, 150s, 180s},
       {true, true, true, true, true, true, true}},
  };
  // One base instant plus offsets; recarregar takes the time as an argument, so no real waiting
  // happens.
  const auto inicio = LimiteRecargas::Relogio::now();
  for (const auto& c : casos) {
    LimiteRecargas limite;
    std::vector<bool> obtidos;
    for (const auto fim : c.fins) obtidos.push_back(limite.recarregar(inicio + fim));
    EXPECT_EQ(obtidos, c.recarrega) << c.caso;
  }
}

}  // namespace
