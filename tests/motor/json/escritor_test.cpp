/*
 * Checks the JSON writer: json::texto escapes only quote, backslash and bytes below 0x20, using
 * short forms where JSON has them, and json::Objeto appends a compact object to a caller's string
 * through chained calls.
 */
#include "patcher/json/escritor.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JsonEscrita, EscapaSoOQueODocumentoPede) {
  const struct {
    std::string entrada, esperado;
  } casos[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"ação/ü", "\"ação/ü\""},
      {"\"inicio meio\tfim longo\n", R"("\"inicio meio\tfim longo\n")"},
  };
  for (const auto& c : casos) EXPECT_EQ(qv::json::texto(c.entrada), c.esperado) << c.entrada;
}

// Members get their commas, keys their escapes, and nested objects their own braces.
TEST(JsonEscrita, ObjetoCompacto) {
  std::string saida = "x=";
  // Objeto appends to whatever the string already holds, so the "x=" prefix survives.
  qv::json::Objeto o(saida);
  // chave returns the output string itself, so the caller writes the value raw, here "null".
  EXPECT_EQ(&o.chave("a\"b"), &saida);
  saida += "null";
  o.texto("t", "\n").numero("n", std::uint64_t{18446744073709551615u}).numero("m", -7).booleano("b", false);
  // A nested Objeto built on chave's string and closed at once writes {}.
  qv::json::Objeto(o.chave("vazio")).fechar();
  qv::json::Objeto(o.chave("dentro")).booleano("sim", true).numero("zero", 0).fechar();
  EXPECT_EQ(o.fechar(),
            "x={\"a\\\"b\":null,\"t\":\"\\n\",\"n\":18446744073709551615,\"m\":-7,\"b\":false,"
            "\"vazio\":{},\"dentro\":{\"sim\":true,\"zero\":0}}");
}

}  // namespace
