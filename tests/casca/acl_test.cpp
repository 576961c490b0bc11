/*
 * Tests the access list built from the shell's manifests and the page's capability.
 * resolver_capacidade turns the manifests and a capability into an AutoridadeAcesso.
 * verificar_acesso checks one command name against that authority for a given calling window and
 * origin. casa_padrao is the glob matcher used for window patterns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "casca/nucleo/acl.hpp"
#include "casca/nucleo/contexto.hpp"

namespace {

using namespace qv::casca;

// The authority is resolved once in a function-local static, and every test shares it.
const AutoridadeAcesso& autoridade() {
  static const AutoridadeAcesso a = resolver_capacidade(manifestos_da_casca(), capacidade_pagina());
  return a;
}

// A local call from the window labelled main, the window the page's capability names.
const OrigemChamada PAGINA{"main", "main", true, ""};

// The size of the page's access list is a contract: a command added to a manifest's default
// set shows here.
TEST(ListaAcesso, TemAs95ChavesComUmaEntradaIgualCada) {
  const auto& lista = autoridade().permitidos;
  // Every key must map to one identical entry, so all default sets resolved into the single
  // capability for window main.
  EXPECT_EQ(lista.size(), 95u);
  const EntradaAcesso esperada{std::nullopt, {"main"}, {}, true, ""};
  for (const auto& [nome, entradas] : lista) {
    ASSERT_EQ(entradas.size(), 1u) << nome;
    EXPECT_EQ(entradas[0], esperada) << nome;
  }
  EXPECT_TRUE(autoridade().negados.empty());
  EXPECT_TRUE(autoridade().escopos_comando.empty());
  EXPECT_TRUE(autoridade().escopos_globais.empty());
}

TEST(VerificarAcesso, CadaChamadaPassaOuTemOTextoDeRecusa) {
  using namespace std::string_view_literals;
  const OrigemChamada REMOTA{"main", "main", false, "http://127.0.0.1/"};
  const struct {
    std::string_view comando;
    OrigemChamada origem;
    std::size_t entradas;  // when allowed: 1 for a plugin command, 0 for the program's own
    bool recusado = false;
  } casos[] = {
      // Each core plugin's default set reaches the page's window.
      {"plugin:app|casca_version", PAGINA, 1},
      {"plugin:app|version", PAGINA, 1},
      {"plugin:event|listen", PAGINA, 1},
      {"plugin:event|unlisten", PAGINA, 1},
      {"plugin:image|rgba", PAGINA, 1},
      {"plugin:menu|set_as_windows_menu_for_nsapp", PAGINA, 1},
      {"plugin:path|join", PAGINA, 1},
      {"plugin:resources|close", PAGINA, 1},
      {"plugin:tray|set_temp_dir_path", PAGINA, 1},
      {"plugin:webview|webview_size", PAGINA, 1},
      {"plugin:window|internal_toggle_maximize", PAGINA, 1},
      // ... and the three window commands the page's capability adds.
      {"plugin:window|minimize", PAGINA, 1},
      {"plugin:window|close", PAGINA, 1},
      {"plugin:window|start_dragging", PAGINA, 1},
      // The program's commands pass with no entries; unknown names are the dispatcher's to refuse.
      {"info", PAGINA, 0},
      {"jogar", PAGINA, 0},
      {"abrir_pasta", PAGINA, 0},
      {"noticias", PAGINA, 0},
      {"status_servidor", PAGINA, 0},
      {"atualizar", PAGINA, 0},
      {"atualizar_launcher", PAGINA, 0},
      {"INFO", PAGINA, 0},
      {"desconhecido", PAGINA, 0},
      {"info\0x"sv, PAGINA, 0},
      // Outside the default sets, another window or a remote page: refused.
      {"plugin:window|maximize", PAGINA, 0, true},
      {"plugin:window|set_size", PAGINA, 0, true},
      {"plugin:window|hide", PAGINA, 0, true},
      {"plugin:webview|create_webview_window", PAGINA, 0, true},
      {"plugin:app|exit", PAGINA, 0, true},
      {"plugin:updater|check", PAGINA, 0, true},
      {"plugin:updater|download", PAGINA, 0, true},
      {"plugin:updater|install", PAGINA, 0, true},
      {"plugin:updater|download_and_install", PAGINA, 0, true},
      {"plugin:window|Minimize", PAGINA, 0, true},
      // A NUL byte is part of the name: not a command of the list.
      {"plugin:window|close\0"sv, PAGINA, 0, true},
      {"plugin:window|close\0x"sv, PAGINA, 0, true},
      {"plugin:window|minimize", {"outra", "outra", true, ""}, 0, true},
      {"plugin:window|minimize", {"mainx", "mainx", true, ""}, 0, true},
      {"plugin:window|minimize", REMOTA, 0, true},
      {"info", REMOTA, 0, true},
  };
  for (const auto& c : casos) {
    // The trace names the window and whether the call is remote, since the same command repeats
    // across rows.
    SCOPED_TRACE(std::string(c.comando) + " from " + c.origem.janela + (c.origem.local ? "" : " (remote)"));
    const auto r = verificar_acesso(autoridade(), c.comando, c.origem);
    if (c.recusado) {
      ASSERT_FALSE(r);
      // std::string built from the string_view keeps its full length, so a NUL inside the command
      // is part of the expected refusal text.
      EXPECT_EQ(r.error(), "Command " + std::string(c.comando) + " not allowed by ACL");
    } else {
      ASSERT_TRUE(r) << r.error();
      // One entry marks a plugin command the list allowed, and zero marks a program command that
      // passes without entries.
      EXPECT_EQ(r->size(), c.entradas);
    }
  }
}

// Each window permission is resolved alone and must allow its own command and refuse the other
// two, so no permission grants a neighbour's command.
TEST(VerificarAcesso, CadaPermissaoDaJanelaConcedeSoOSeuComando) {
  const std::pair<const char*, const char*> permissoes[] = {
      {"core:window:allow-minimize", "minimize"},
      {"core:window:allow-close", "close"},
      {"core:window:allow-start-dragging", "start_dragging"}};
  for (const auto& [permissao, concedido] : permissoes) {
    const auto a = resolver_capacidade(manifestos_da_casca(), {{"main"}, {}, true, {}, {permissao}});
    for (const auto& [_, comando] : permissoes) {
      const std::string nome = std::string("plugin:window|") + comando;
      EXPECT_EQ(verificar_acesso(a, nome, PAGINA).has_value(), comando == concedido)
          << permissao << " " << nome;
    }
  }
}

TEST(ListaAcesso, CadaManifestoTemUmConjuntoPadraoQueSeResolve) {
  for (const auto& [nome, _] : manifestos_da_casca()) {
    // Each manifest's ':default' set, resolved alone, must allow at least one command.
    const auto a = resolver_capacidade(manifestos_da_casca(), {{"main"}, {}, true, {}, {nome + ":default"}});
    EXPECT_FALSE(a.permitidos.empty()) << nome;
  }
  // The page's authority was built from eleven manifests.
  EXPECT_EQ(autoridade().manifestos.size(), 11u);
}

TEST(VerificarAcesso, NegacaoVenceEPadroesTemCuringas) {
  auto manifestos = manifestos_da_casca();
  Capacidade c{
      {"jan-*"}, {}, true, {}, {"core:window:allow-close", "core:window:deny-close", "core:event:default"}};
  const auto a = resolver_capacidade(manifestos, c);
  // The capability lists both allow-close and deny-close for windows matching jan-*, and the deny
  // wins.
  EXPECT_FALSE(verificar_acesso(a, "plugin:window|close", {"jan-1", "jan-1", true, ""}));
  // Emit is allowed for jan-1 even with a different second label, so the first label is matched
  // against the jan-* pattern.
  EXPECT_TRUE(verificar_acesso(a, "plugin:event|emit", {"jan-1", "x", true, ""}));
  // main does not match jan-*, so the same command is refused there.
  EXPECT_FALSE(verificar_acesso(a, "plugin:event|emit", {"main", "main", true, ""}));

  const struct {
    const char *padrao, *texto;
    bool casa;
  } padroes[] = {{"main", "main", true},   {"main", "main2", false},  {"*", "", true},
                 {"m*n", "main", true},    {"m?in", "main", true},    {"m?in", "min", false},
                 {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false}};
  // '*' matches empty text and '?' exactly one character, and a match must use up the whole text:
  // '*a*b' fails on 'xxaxxbc' because of the trailing c.
  for (const auto& p : padroes)
    EXPECT_EQ(casa_padrao(p.padrao, p.texto), p.casa) << p.padrao << " " << p.texto;
}

}  // namespace
