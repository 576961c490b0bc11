/*
 * Resolves a page capability into command access lists and checks each page call against them.
 * `resolver_capacidade` walks the granted names with an explicit stack, expands sets through the
 * manifest map, and records one entry for each allowed or denied command under
 * "plugin:<name>|<command>". That entry is built from the capability's label patterns and origin.
 * `verificar_acesso` later reads those lists: any deny entry whose context matches blocks the
 * command; otherwise it returns the allow entries that match both the context and a label.
 * `casa_padrao` is the wildcard matcher used for labels and remote URLs.
 */
#include "casca/nucleo/acl.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace qv::casca {

namespace {

// Ends the process rather than returning partial authority, since a name that resolves to nothing
// means the built-in manifests and capability disagree.
[[noreturn]] void referencia_quebrada(const std::string& nome) {
  std::fprintf(stderr, "permissão inexistente: %s\n", nome.c_str());
  std::abort();
}

// "core:window:allow-close" -> {"core:window", "allow-close"}; a bare name stays in `atual`.
std::pair<std::string, std::string> separar(const std::string& referencia, const std::string& atual) {
  // The last colon splits, so "core:window:allow-close" gives manifest "core:window" and
  // "core:default" gives manifest "core", set "default". A name with no colon takes `atual`, the
  // manifest of the set that listed it.
  const auto dois_pontos = referencia.rfind(':');
  if (dois_pontos == std::string::npos) return {atual, referencia};
  return {referencia.substr(0, dois_pontos), referencia.substr(dois_pontos + 1)};
}

std::string nome_plugin(std::string_view manifesto) {
  // "core:window" becomes "window" while "updater" stays as it is, so commands end up as
  // "plugin:window|close" or "plugin:updater|check".
  if (manifesto.starts_with("core:")) manifesto.remove_prefix(5);
  return std::string(manifesto);
}

}  // namespace

// Only the latest star is remembered: on a mismatch the pattern restarts just after it and the
// star absorbs one more text character. For "a*c" against "abbc", the 'c' fails on both 'b's, then
// matches at t=3; the trailing-star loop then lets "ab*" match "ab".
bool casa_padrao(std::string_view padrao, std::string_view texto) {
  // Iterative glob with one backtrack point, enough for "*" and "?".
  std::size_t p = 0, t = 0, estrela = std::string_view::npos, retorno = 0;
  while (t < texto.size()) {
    if (p < padrao.size() && (padrao[p] == '?' || padrao[p] == texto[t])) {
      ++p;
      ++t;
    } else if (p < padrao.size() && padrao[p] == '*') {
      estrela = p++;
      retorno = t;
    } else if (estrela != std::string_view::npos) {
      p = estrela + 1;
      t = ++retorno;
    } else {
      return false;
    }
  }
  while (p < padrao.size() && padrao[p] == '*') ++p;
  return p == padrao.size();
}

// The manifests are taken by value and moved into the result only after the loop, because the
// lookups below hold iterators into this map.
AutoridadeAcesso resolver_capacidade(std::map<std::string, ManifestoPermissoes> manifestos,
                                     const Capacidade& capacidade) {
  AutoridadeAcesso autoridade;
  // Every granted command gets this same entry: no scope, the capability's label patterns, and
  // only the first remote pattern (empty when there is none).
  const EntradaAcesso entrada{std::nullopt, capacidade.janelas, capacidade.webviews, capacidade.local,
                              capacidade.remotos.empty() ? std::string() : capacidade.remotos.front()};

  std::vector<std::pair<std::string, std::string>> pendentes;  // {manifest, permission or set}
  for (const auto& p : capacidade.permissoes) pendentes.push_back(separar(p, {}));
  std::set<std::pair<std::string, std::string>> vistos;
  while (!pendentes.empty()) {
    auto atual = std::move(pendentes.back());
    pendentes.pop_back();
    // `vistos` stops a set listed twice, or one that reaches itself, from being expanded again,
    // which also ends the loop.
    if (!vistos.insert(atual).second) continue;
    const auto& [nome_manifesto, nome] = atual;
    const auto manifesto = manifestos.find(nome_manifesto);
    if (manifesto == manifestos.end()) referencia_quebrada(nome_manifesto + ":" + nome);
    // A name found among the sets is expanded first, so a set shadows a permission of the same
    // name; its members resolve relative to this manifest.
    if (const auto conjunto = manifesto->second.conjuntos.find(nome);
        conjunto != manifesto->second.conjuntos.end()) {
      for (const auto& membro : conjunto->second) pendentes.push_back(separar(membro, nome_manifesto));
      continue;
    }
    const auto permissao = manifesto->second.permissoes.find(nome);
    if (permissao == manifesto->second.permissoes.end()) referencia_quebrada(nome_manifesto + ":" + nome);
    const std::string prefixo = "plugin:" + nome_plugin(nome_manifesto) + "|";
    for (const auto& comando : permissao->second.permitidos) {
      auto& entradas = autoridade.permitidos[prefixo + comando];
      // All entries are identical, so a command granted by several permissions keeps a single
      // entry.
      if (entradas.empty()) entradas.push_back(entrada);
    }
    for (const auto& comando : permissao->second.negados) {
      auto& entradas = autoridade.negados[prefixo + comando];
      if (entradas.empty()) entradas.push_back(entrada);
    }
  }
  autoridade.manifestos = std::move(manifestos);
  return autoridade;
}

namespace {

// A local entry matches only local calls; a remote entry matches only remote calls whose URL fits
// its pattern.
bool contexto_casa(const EntradaAcesso& e, const OrigemChamada& origem) {
  if (e.local) return origem.local;
  return !origem.local && casa_padrao(e.remoto, origem.url);
}

// Either a web-view or a window label pattern is enough; an entry with both lists empty matches no
// call.
bool rotulo_casa(const EntradaAcesso& e, const OrigemChamada& origem) {
  for (const auto& p : e.webviews)
    if (casa_padrao(p, origem.webview)) return true;
  for (const auto& p : e.janelas)
    if (casa_padrao(p, origem.janela)) return true;
  return false;
}

}  // namespace

std::expected<std::vector<EntradaAcesso>, std::string> verificar_acesso(const AutoridadeAcesso& autoridade,
                                                                        std::string_view comando,
                                                                        const OrigemChamada& origem) {
  const std::string nome(comando);
  const bool plugin = comando.starts_with("plugin:");
  std::vector<EntradaAcesso> acesso;
  bool negado = false;
  if (const auto n = autoridade.negados.find(nome); n != autoridade.negados.end())
    for (const auto& e : n->second) negado = negado || contexto_casa(e, origem);
  if (!negado)
    if (const auto p = autoridade.permitidos.find(nome); p != autoridade.permitidos.end())
      for (const auto& e : p->second)
        if (contexto_casa(e, origem) && rotulo_casa(e, origem)) acesso.push_back(e);
  // The program's own commands have no manifest: a local page reaches them without entries.
  if (!plugin && origem.local) return acesso;
  // Reached by plugin commands, and by remote calls to any command, when no allow entry applied or
  // a deny matched.
  if (acesso.empty()) return std::unexpected("Command " + nome + " not allowed by ACL");
  return acesso;
}

}  // namespace qv::casca
