#pragma once

// The launcher update feed: the document the update server returns at a feed address.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/autoatualizacao/versao_semantica.hpp"

namespace qv {

// One platform's installer.
struct EntradaPlataforma {
  std::string url;         // absolute URL
  std::string assinatura;  // "signature": Base64 of a minisign signature file
};

struct FeedUpdater {
  VersaoSemantica versao;            // "version" (or "name"), leading "v"s removed
  std::optional<std::string> notas;  // "notes"
  std::optional<std::string> data;   // "pub_date", RFC 3339
  std::optional<std::map<std::string, EntradaPlataforma>> plataformas;  // "platforms"
  std::optional<std::string> url;                                       // top level, used without "platforms"
  std::optional<std::string> assinatura;                                // top level, used without "platforms"
};

// Reads the feed document, in object or array form (version, notes, pub_date, platforms,
// url, signature). Unknown keys are skipped; a listed key may appear once; null counts as
// absent for every key but "version"/"name". The error is the reader's message or one of the
// feed's own texts.
std::expected<FeedUpdater, std::string> ler_feed_updater(std::string_view documento);

// An absolute URL, or the address parser's message.
std::expected<void, std::string> validar_url_absoluta(std::string_view url);

// RFC 3339 date and time ("2025-06-01T12:00:00Z", "...T12:00:00.5-03:00"), or why not.
std::expected<void, std::string> validar_rfc3339(std::string_view texto);

}  // namespace qv
