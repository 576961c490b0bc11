#include "casca/nucleo/scripts_pagina.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qv::casca;

TEST(ScriptsPagina, NucleoLevaAChaveEORotulo) {
  const auto s = script_nucleo("abc", "main");
  // The key only as the argument of the outermost call, in no function's text.
  EXPECT_TRUE(s.ends_with("})(\"abc\");\n")) << s;
  EXPECT_EQ(s.find("abc"), s.rfind("abc"));
  EXPECT_NE(s.find("label: \"main\""), std::string::npos);
  EXPECT_EQ(s.find("CHAVE"), std::string::npos);
  EXPECT_EQ(s.find("ROTULO"), std::string::npos);
}

TEST(ScriptsPagina, NomesDeEventoRestritos) {
  for (const char* ok : {"progresso", "a-b/c:d_E9"}) EXPECT_TRUE(nome_evento_valido(ok)) << ok;
  for (const char* ruim : {"", "pro gresso", "a.b", "ação", "x\"y", "a\\b"})
    EXPECT_FALSE(nome_evento_valido(ruim)) << ruim;
}

}  // namespace
