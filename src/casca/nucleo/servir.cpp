/*
 * Answers the application origin from an embedded table: servir_ativo turns a request path into
 * candidate keys, takes the first the table holds, types it by extension with tipo_mime and, for
 * pages, adds the page's hash sources to the configured policy with politica_com_hashes. The
 * policy is split on ";", each hash is appended to its directive, and the directives are joined
 * again.
 */
#include "casca/nucleo/servir.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::casca {

namespace {

bool termina_com(std::string_view texto, std::string_view fim) {
  // A plain case-sensitive suffix test, so "a.mjs" does not end with ".js", and "LOGO.PNG" matches
  // no entry.
  return texto.size() >= fim.size() && texto.substr(texto.size() - fim.size()) == fim;
}

// Without the spaces and tabs at both ends.
std::string_view aparar_espacos(std::string_view t) {
  const auto inicio = t.find_first_not_of(" \t");
  // A blank piece gives an empty view, which the caller drops.
  if (inicio == std::string_view::npos) return {};
  return t.substr(inicio, t.find_last_not_of(" \t") - inicio + 1);
}

// The name is the text before the first space, or the whole directive when it has none, so
// "script-src-elem" never matches "script-src".
std::string_view nome_diretiva(std::string_view diretiva) { return diretiva.substr(0, diretiva.find(' ')); }

}  // namespace

std::string_view tipo_mime(std::string_view chave) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> tipos{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [extensao, tipo] : tipos)
    if (termina_com(chave, extensao)) return tipo;
  return "application/octet-stream";
}

std::string politica_com_hashes(std::string_view politica, std::span<const FonteHash> hashes) {
  std::vector<std::string> diretivas;
  // "<=" also handles the piece after the last ";": "default-src 'self'; img-src *" gives two
  // directives, and an empty policy gives none.
  for (std::size_t pos = 0; pos <= politica.size();) {
    const auto fim = std::min(politica.find(';', pos), politica.size());
    const auto diretiva = aparar_espacos(politica.substr(pos, fim - pos));
    if (!diretiva.empty()) diretivas.emplace_back(diretiva);
    pos = fim + 1;
  }
  for (const auto& fonte : hashes) {
    // Every hash that is not a script hash goes to style-src.
    const std::string_view nome = fonte.tipo == TipoHash::script ? "script-src" : "style-src";
    auto it = std::ranges::find(diretivas, nome, [](const std::string& d) { return nome_diretiva(d); });
    // An empty policy with one script hash ends as "script-src 'self' <hash>".
    if (it == diretivas.end()) it = diretivas.insert(diretivas.end(), std::string(nome) + " 'self'");
    *it += ' ';
    *it += fonte.texto;
  }
  // Joined with "; " and no trailing separator, so the spacing of the configured policy is not
  // kept.
  std::string saida;
  for (const auto& d : diretivas) {
    if (!saida.empty()) saida += "; ";
    saida += d;
  }
  return saida;
}

std::optional<RespostaAtivo> servir_ativo(const TabelaAtivos& tabela, std::string_view caminho,
                                          std::string_view politica_configurada) {
  // Only one slash is dropped at each end: "//a" gives the key "//a".
  if (caminho.starts_with('/')) caminho.remove_prefix(1);
  if (caminho.ends_with('/')) caminho.remove_suffix(1);
  if (caminho.empty()) caminho = "index.html";
  const std::string chave = "/" + std::string(caminho);
  // "/settings" tries "/settings", "/settings.html", "/settings/index.html" and then the start
  // page, so an unknown path still gets a page.
  for (const auto& tentativa : {chave, chave + ".html", chave + "/index.html", std::string("/index.html")}) {
    auto corpo = tabela.procurar(tentativa);
    if (!corpo) continue;
    // The type comes from the key found, so "/about" served as "/about.html" is text/html.
    RespostaAtivo resposta{tentativa, std::string(tipo_mime(tentativa)), std::move(*corpo), {}};
    // Only ".html" keys get a policy; ".htm" pages keep it empty.
    if (termina_com(tentativa, ".html")) {
      const auto hashes = tabela.hashes(tentativa);
      resposta.politica = politica_com_hashes(politica_configurada, hashes);
    }
    return resposta;
  }
  return std::nullopt;
}

}  // namespace qv::casca
