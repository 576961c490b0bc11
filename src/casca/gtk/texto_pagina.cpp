#include "casca/gtk/texto_pagina.hpp"

#include <string_view>
#include <utility>

#include "patcher/json/leitor.hpp"

namespace qv::casca {

// Through the JSON form. The plain conversion to UTF-8 stops at the first lone surrogate and
// gives what came before it as if it were all (so `info\uD800` would read as `info`); the
// JSON form writes that surrogate as an escape and everything else as it is, so it is whole,
// and our reader, which refuses such an escape, gives the text whole or not at all. A form
// cut short by some other engine's conversion lacks its closing quote and is refused too.
// The value is the message's copy, outside the page, so no page script takes part in this.
std::expected<std::string, std::string> ler_texto_pagina(JSCValue* texto) {
  gtk::GTextoPtr forma(jsc_value_to_json(texto, 0));
  if (!forma) return std::unexpected(std::string("\"\""));
  const std::string_view json(forma.get());
  json::Leitor leitor(json);
  if (auto t = leitor.ler_texto(); t && leitor.fim()) return std::move(*t);
  // Quoted only when it is one JSON string, so the refusal's envelope stays JSON.
  json::Leitor forma_lida(json);
  if (json.starts_with('"') && forma_lida.pular() && forma_lida.fim())
    return std::unexpected(std::string(json));
  return std::unexpected(std::string("\"\""));
}

}  // namespace qv::casca
