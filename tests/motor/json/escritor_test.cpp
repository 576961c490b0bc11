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

}  // namespace
