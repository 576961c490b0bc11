#pragma once

#include <string_view>

namespace qv::casca {

// The application origin: the embedded pages are served on this scheme of our own.
inline constexpr std::string_view ESQUEMA_APLICACAO = "casca";
inline constexpr std::string_view ORIGEM_APLICACAO = "casca://localhost";
// The page channel is WebKit's script-message handler, which is no network endpoint; the
// policy names this origin for it so the page itself can open no connection at all.
inline constexpr std::string_view ORIGEM_CANAL = "casca-ipc://localhost";

}  // namespace qv::casca
