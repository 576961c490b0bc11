#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::casca {

// A permission of a plugin manifest: allows or denies exact commands, with no scope.
struct Permissao {
  std::vector<std::string> permitidos;
  std::vector<std::string> negados;
};

// A plugin's permission manifest: its single permissions and its named sets, "default"
// among them. A set member is a permission or set of the same manifest ("allow-close") or
// of another one ("core:window:default").
struct ManifestoPermissoes {
  std::map<std::string, Permissao> permissoes;
  std::map<std::string, std::vector<std::string>> conjuntos;
};

// An access grant to the page: windows and web views by label pattern, local pages only (no
// remote pattern), and the permissions granted.
struct Capacidade {
  std::vector<std::string> janelas;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remotos;
  std::vector<std::string> permissoes;
};

// One entry of the command access list.
struct EntradaAcesso {
  std::optional<std::uint64_t> escopo;
  std::vector<std::string> janelas;   // wildcard patterns of window labels
  std::vector<std::string> webviews;  // wildcard patterns of web-view labels
  bool local = true;                  // otherwise remote, for `remoto`
  std::string remoto;
  bool operator==(const EntradaAcesso&) const = default;
};

using ListaAcesso = std::map<std::string, std::vector<EntradaAcesso>>;

// The resolved access data, read-only once built.
struct AutoridadeAcesso {
  std::map<std::string, ManifestoPermissoes> manifestos;
  ListaAcesso permitidos;
  ListaAcesso negados;
  std::map<std::uint64_t, std::string> escopos_comando;  // none in this program
  std::vector<std::string> escopos_globais;              // none in this program
};

// Where a call comes from.
struct OrigemChamada {
  std::string janela;
  std::string webview;
  bool local = true;
  std::string url;  // for remote pages
};

// The shell's own permission manifests (the core plugins and the self-updater).
std::map<std::string, ManifestoPermissoes> manifestos_da_casca();

// Resolves the capability against the manifests: every granted set expanded, one entry per
// allowed command under "plugin:<name>|<command>". A reference to a manifest, set or
// permission that does not exist is a broken build and ends the process.
AutoridadeAcesso resolver_capacidade(std::map<std::string, ManifestoPermissoes> manifestos,
                                     const Capacidade& capacidade);

// Wildcard match of a label: "*" any run of characters, "?" one character.
bool casa_padrao(std::string_view padrao, std::string_view texto);

// The check of one page call. An application command (no "plugin:" prefix) from a local page
// passes with no entries; a plugin command passes with the entries that apply; everything
// else is refused with "Command <name> not allowed by ACL".
std::expected<std::vector<EntradaAcesso>, std::string> verificar_acesso(const AutoridadeAcesso& autoridade,
                                                                        std::string_view comando,
                                                                        const OrigemChamada& origem);

}  // namespace qv::casca
