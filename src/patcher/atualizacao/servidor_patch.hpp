#pragma once

// How the patcher reaches the patch server: the base address, the client of an update run,
// the manifest and signature addresses, and the fetch of one small document.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "patcher/rede/cliente_http.hpp"

namespace qv {

// Overrides the built-in base address of the patch server when set.
inline constexpr const char* VARIAVEL_URL_PATCH = "QUORVALINE_PATCH_URL";

// The patch server's base address: QUORVALINE_PATCH_URL with every trailing "/" removed (even
// when that leaves it empty), or the built-in default when the variable is unset or not UTF-8.
// Read anew on every call.
std::string url_base();

// The settings of an update run's client: user agent "QuorvalineLauncher/<version>", 15 s to
// connect, 60 s without data, no limit on a whole request.
http::Opcoes opcoes_cliente_execucao();
// Builds the client an update run shares among all its requests; the error is the HTTP
// client's own text. Tests pass shorter limits.
std::expected<http::Cliente, std::string> construir_cliente_execucao(
    const http::Opcoes& opcoes = opcoes_cliente_execucao());

// base + "/manifest.json?t=" + t and base + "/manifest.json.sig?t=" + t.
std::string url_manifesto(std::string_view base, std::uint64_t t);
std::string url_assinatura(std::string_view base, std::uint64_t t);

// The most a document fetched whole may hold. The body is kept in memory, and an endless one
// would grow until the allocation fails; a manifest of a very large client is a few MiB, so
// this is far above any real one.
inline constexpr std::uint64_t LIMITE_DOCUMENTO = 256ull * 1024 * 1024;
// The most the manifest's signature may hold: its Base64 of 64 bytes is under a hundred
// characters, and a larger one is no signature of ours but would cost its whole size in
// memory and in the trimming before it is refused.
inline constexpr std::uint64_t LIMITE_ASSINATURA = 64 * 1024;

// GETs `url` and returns its body exactly as received, or the player's text:
//   "Sem conexão com o servidor de atualização (<client error>)."            no response head;
//   "O servidor de atualização respondeu <code> <phrase> em <url>."           status outside 2xx;
//   "O servidor de atualização mandou um documento grande demais em <url>."  over `limite`;
//   "Download interrompido: <client error>"                                   the body broke off.
std::expected<std::string, std::string> baixar_bytes(const http::Cliente& cliente, const std::string& url,
                                                     std::uint64_t limite = LIMITE_DOCUMENTO);

}  // namespace qv
