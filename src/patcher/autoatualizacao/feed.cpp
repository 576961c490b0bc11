/*
 * Parses and checks the launcher update feed. ler_feed_updater reads the document with a table of
 * field readers, either through json::ler_registro for the array form or with its own key loop for
 * the object form. It then checks the version, the optional date, and that an installer location
 * is present. ler_url, ler_entrada and ler_plataformas plug URL checking into those tables.
 */
#include "patcher/autoatualizacao/feed.hpp"

#include <array>
#include <vector>

#include "patcher/json/leitor.hpp"
#include "patcher/rede/curl.hpp"

namespace qv {

namespace {

using json::Leitor;
using json::Resultado;

// A failed read passes its own error through; a rejected address becomes a reader error built by
// l.erro from the parser's message.
Resultado<std::string> ler_url(Leitor& l) {
  auto texto = l.ler_texto();
  if (!texto) return texto;
  if (auto valida = validar_url_absoluta(*texto); !valida) return std::unexpected(l.erro(valida.error()));
  return texto;
}

Resultado<EntradaPlataforma> ler_entrada(Leitor& l) {
  EntradaPlataforma e;
  const std::array campos{
      json::campo("url", true, e.url, ler_url),
      json::campo_texto("signature", true, e.assinatura),
  };
  if (auto r = json::ler_registro(l, "a platform entry", campos); !r) return std::unexpected(r.error());
  return e;
}

// Each map value goes through ler_entrada, so every platform's url is checked as absolute.
Resultado<std::map<std::string, EntradaPlataforma>> ler_plataformas(Leitor& l) {
  return json::ler_mapa<EntradaPlataforma>(l, "a map", ler_entrada);
}

}  // namespace

// CURLU_NON_SUPPORT_SCHEME lets an absolute address with a scheme libcurl cannot fetch pass, so
// only the form is judged.
std::expected<void, std::string> validar_url_absoluta(std::string_view url) {
  CurlUrlPtr u(curl_url());
  if (!u) return std::unexpected(std::string("out of memory"));
  // Copied because curl_url_set needs a NUL-terminated string, which a string_view need not be.
  const std::string texto(url);
  // No default scheme: an address without one is not absolute.
  const CURLUcode r = curl_url_set(u.get(), CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (r != CURLUE_OK)
    return std::unexpected(std::string("invalid URL `") + texto + "`: " + curl_url_strerror(r));
  return {};
}

std::expected<void, std::string> validar_rfc3339(std::string_view t) {
  std::size_t p = 0;
  std::optional<std::string_view> falha;
  // Each step reads at the cursor; the first that fails says whether the text ran out there.
  const auto numero = [&](std::size_t n) {
    // Reads exactly n digits as a decimal value; once falha is set it neither reads nor moves p.
    // "2025" with n = 4 gives 2025.
    int valor = 0;
    for (std::size_t k = 0; k < n && !falha; ++k, ++p) {
      if (p >= t.size()) {
        falha = "premature end of input";
      } else if (t[p] < '0' || t[p] > '9') {
        falha = "input contains invalid characters";
      } else {
        valor = valor * 10 + (t[p] - '0');
      }
    }
    return valor;
  };
  // Returns the consumed character, or 0 on failure, which the zone check treats as neither '+'
  // nor '-'.
  const auto um_de = [&](std::string_view aceitos) -> char {
    if (falha) return 0;
    if (p >= t.size()) {
      falha = "premature end of input";
      return 0;
    }
    if (aceitos.find(t[p]) == std::string_view::npos) {
      falha = "input contains invalid characters";
      return 0;
    }
    return t[p++];
  };
  const int ano = numero(4);
  um_de("-");
  const int mes = numero(2);
  um_de("-");
  const int dia = numero(2);
  um_de("Tt ");
  const int hora = numero(2);
  um_de(":");
  const int minuto = numero(2);
  um_de(":");
  const int segundo = numero(2);
  // A fraction needs at least one digit (numero(1)); further digits are skipped unvalued, so ".5"
  // and ".123456" both pass.
  if (!falha && p < t.size() && t[p] == '.') {
    ++p;
    numero(1);
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
  }
  int horas_fuso = 0, minutos_fuso = 0;
  // The zone is required: 'Z' or 'z' ends it, while '+' or '-' needs hh:mm, so "-03:00" reads as 3
  // hours and 0 minutes.
  if (const char fuso = um_de("Zz+-"); fuso == '+' || fuso == '-') {
    horas_fuso = numero(2);
    um_de(":");
    minutos_fuso = numero(2);
  }
  if (falha) return std::unexpected(std::string(*falha));
  // Checked after the syntax errors, so "…Zx" gives trailing input while a truncated text gives
  // premature end.
  if (p != t.size()) return std::unexpected(std::string("trailing input"));
  static constexpr int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  // mes is range-checked first, so DIAS is indexed only with 1–12. February gains a day in leap
  // years (2024-02-29 passes, 2023-02-29 is out of range), and a second of 60 is accepted.
  if (mes < 1 || mes > 12 || dia < 1 || dia > DIAS[mes - 1] + (mes == 2 && bissexto) || hora > 23 ||
      minuto > 59 || segundo > 60 || horas_fuso > 23 || minutos_fuso > 59) {
    return std::unexpected(std::string("input is out of range"));
  }
  return {};
}

std::expected<FeedUpdater, std::string> ler_feed_updater(std::string_view documento) {
  Leitor l(documento);
  std::optional<std::string> versao;
  FeedUpdater feed;
  // Table order, which is also the array form's element order.
  const std::array campos{
      json::campo("version", true, versao, json::ler_texto),
      json::campo_opcional("notes", feed.notas, json::ler_texto),
      json::campo_opcional("pub_date", feed.data, json::ler_texto),
      json::campo_opcional("platforms", feed.plataformas, ler_plataformas),
      json::campo_opcional("url", feed.url, ler_url),
      json::campo_opcional("signature", feed.assinatura, json::ler_texto),
  };

  if (l.proximo_tipo() == json::Tipo::lista) {
    if (auto r = json::ler_registro(l, "a release document", campos); !r) return std::unexpected(r.error());
  } else {
    // The object form by hand: "name" stands for "version", and the two together are a duplicate.
    auto forma = l.abrir_registro("a release document");
    if (!forma) return std::unexpected(forma.error());
    // One flag per campos entry, so a repeated "name", or "name" together with "version", hits the
    // duplicate check as "version".
    std::array<bool, campos.size()> vistos{};
    for (;;) {
      auto chave = l.proxima_chave();
      if (!chave) return std::unexpected(chave.error());
      if (!*chave) break;
      const std::string_view nome =
          **chave == "name" ? std::string_view("version") : std::string_view(**chave);
      std::size_t i = 0;
      while (i < campos.size() && campos[i].nome != nome) ++i;
      if (i == campos.size()) {
        if (auto r = l.pular(); !r) return std::unexpected(r.error());
        continue;
      }
      if (vistos[i]) return std::unexpected(l.erro_campo_duplicado(campos[i].nome));
      vistos[i] = true;
      if (auto r = campos[i].ler(l); !r) return std::unexpected(r.error());
    }
    if (auto r = l.fechar_objeto(); !r) return std::unexpected(r.error());
    // vistos[0] is the "version" entry, set by either key.
    if (!vistos[0]) return std::unexpected(l.erro_campo_ausente("version"));
  }
  if (auto r = l.fim(); !r) return std::unexpected(r.error());

  auto lida = analisar_versao(sem_prefixo_v(*versao));
  if (!lida) return std::unexpected(lida.error());
  feed.versao = std::move(*lida);
  if (feed.data) {
    if (auto valida = validar_rfc3339(*feed.data); !valida) {
      return std::unexpected("invalid value for `pub_date`: " + valida.error());
    }
  }
  // Without a platforms map, the top-level url and signature are the only installer location, so
  // both become required.
  if (!feed.plataformas) {
    if (!feed.url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!feed.assinatura) {
      return std::unexpected(std::string("the `signature` field was not set on the updater response"));
    }
  }
  return feed;
}

}  // namespace qv
