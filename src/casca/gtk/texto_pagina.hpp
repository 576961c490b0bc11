// Texts that the page sends to native code. Only include this header from .cpp files.
#pragma once

#include <expected>
#include <string>

#include "casca/gtk/gtk.hpp"

namespace qv::casca {

// The text of a JS string, whole: with a NUL byte where the page put one. A string that has
// no UTF-8 form, because it holds a lone UTF-16 surrogate, gives instead its JSON form (the
// quotes included, the surrogate written as an escape such as \ud800), for a refusal to quote
// it as sent; when even that form cannot be had, `""`.
std::expected<std::string, std::string> ler_texto_pagina(JSCValue* texto);

}  // namespace qv::casca
