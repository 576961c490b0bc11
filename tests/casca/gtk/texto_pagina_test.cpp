#include "casca/gtk/texto_pagina.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qv::casca {
namespace {

using namespace std::string_view_literals;

// Each case is a JS string literal, evaluated in a real JS context; `inteiro` is the text as
// native code must get it, `forma` the JSON form a text without a UTF-8 form is quoted by.
TEST(TextoPagina, ChegaInteiroOuRecusadoComSuaFormaJson) {
  const struct {
    const char* literal;
    std::string_view inteiro;
    std::string_view forma = {};
  } casos[] = {
      {"'info'", "info"},
      {"''", ""},
      {"'info\\u0000x'", "info\0x"sv},
      {"'plugin:window|close\\u0000'", "plugin:window|close\0"sv},
      {"'\\u00e9\\u20ac'", "é€"},
      {"'\\uD83D\\uDE00x'", "\xF0\x9F\x98\x80x"},
      {"'\"\\\\\\n\\u0001'", "\"\\\n\x01"},
      // A lone surrogate, where the plain conversion stops: never the part before it.
      {"'info\\uD800'", {}, R"("info\ud800")"},
      {"'\\uDC00info'", {}, R"("\udc00info")"},
      {"'plugin:window|close\\uD800'", {}, R"("plugin:window|close\ud800")"},
      {"'\\uDFFF'", {}, R"("\udfff")"},
      {"'\\uD800\\uD800\\uDC00'", {}, "\"\\ud800\xF0\x90\x80\x80\""},
      {"'a\"\\u0000\\uDBFF'", {}, R"("a\"\u0000\udbff")"},
      // A key that is the channel's key with a surrogate after it is not that key.
      {"'0123456789abcdefghij\\uD800'", {}, R"("0123456789abcdefghij\ud800")"},
  };
  gtk::GObjectPtr<JSCContext> contexto(jsc_context_new());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.literal);
    gtk::GObjectPtr<JSCValue> valor(jsc_context_evaluate(contexto.get(), c.literal, -1));
    ASSERT_TRUE(jsc_value_is_string(valor.get()));
    const auto lido = ler_texto_pagina(valor.get());
    if (c.forma.empty()) {
      ASSERT_TRUE(lido) << lido.error();
      EXPECT_EQ(*lido, c.inteiro);
    } else {
      ASSERT_FALSE(lido) << *lido;
      EXPECT_EQ(lido.error(), c.forma);
    }
  }
}

}  // namespace
}  // namespace qv::casca
