#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "casca/nucleo/acl.hpp"
#include "casca/nucleo/contexto.hpp"

namespace {

using namespace qv::casca;

const AutoridadeAcesso& autoridade() {
  static const AutoridadeAcesso a = resolver_capacidade(manifestos_da_casca(), capacidade_pagina());
  return a;
}

const OrigemChamada PAGINA{"main", "main", true, ""};

TEST(ListaAcesso, TemAs95ChavesComUmaEntradaIgualCada) {
  const auto& lista = autoridade().permitidos;
  EXPECT_EQ(lista.size(), 95u);
  const EntradaAcesso esperada{std::nullopt, {"main"}, {}, true, ""};
  std::map<std::string, int> por_plugin;
  for (const auto& [nome, entradas] : lista) {
    ASSERT_EQ(entradas.size(), 1u) << nome;
    EXPECT_EQ(entradas[0], esperada) << nome;
    ASSERT_TRUE(nome.starts_with("plugin:")) << nome;
    ++por_plugin[nome.substr(7, nome.find('|') - 7)];
  }
  EXPECT_EQ(por_plugin, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 31}}));
  for (const char* k :
       {"plugin:app|casca_version", "plugin:event|listen", "plugin:window|internal_toggle_maximize",
        "plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging",
        "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:tray|set_temp_dir_path"})
    EXPECT_TRUE(lista.contains(k)) << k;
  EXPECT_TRUE(autoridade().negados.empty());
  EXPECT_TRUE(autoridade().escopos_comando.empty());
  EXPECT_TRUE(autoridade().escopos_globais.empty());
}

TEST(ListaAcesso, OnzeManifestosENenhumParaOsComandosDoPrograma) {
  std::vector<std::string> nomes;
  for (const auto& [nome, _] : autoridade().manifestos) nomes.push_back(nome);
  EXPECT_EQ(nomes, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                             "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window", "updater"}));
  for (const auto& [nome, m] : autoridade().manifestos) EXPECT_TRUE(m.conjuntos.contains("default")) << nome;
  // The window manifest grants minimize, close and start_dragging through one permission each.
  for (const char* comando : {"minimize", "close", "start_dragging"}) {
    int quantas = 0;
    for (const auto& [_, p] : autoridade().manifestos.at("core:window").permissoes)
      quantas += std::ranges::count(p.permitidos, comando);
    EXPECT_EQ(quantas, 1) << comando;
  }
}

TEST(VerificarAcesso, PassaOQueAListaEOProgramaConcedem) {
  for (const char* nome : {"plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging",
                           "plugin:window|internal_toggle_maximize", "plugin:event|listen",
                           "plugin:event|unlisten", "plugin:app|version"}) {
    const auto r = verificar_acesso(autoridade(), nome, PAGINA);
    ASSERT_TRUE(r) << nome;
    EXPECT_EQ(r->size(), 1u) << nome;
  }
  for (const char* nome : {"info", "jogar", "abrir_pasta", "noticias", "status_servidor", "atualizar",
                           "atualizar_launcher", "INFO", "desconhecido"}) {
    const auto r = verificar_acesso(autoridade(), nome, PAGINA);
    ASSERT_TRUE(r) << nome;  // unknown names are the dispatcher's to refuse
    EXPECT_TRUE(r->empty()) << nome;
  }
}

TEST(VerificarAcesso, RecusaOQueFaltaNaListaComOTextoDaLista) {
  const struct {
    const char* nome;
    OrigemChamada origem;
  } casos[] = {
      {"plugin:window|maximize", PAGINA},
      {"plugin:window|set_size", PAGINA},
      {"plugin:window|hide", PAGINA},
      {"plugin:webview|create_webview_window", PAGINA},
      {"plugin:app|exit", PAGINA},
      {"plugin:updater|check", PAGINA},
      {"plugin:updater|download", PAGINA},
      {"plugin:updater|install", PAGINA},
      {"plugin:updater|download_and_install", PAGINA},
      {"plugin:window|Minimize", PAGINA},
      {"plugin:window|minimize", {"outra", "outra", true, ""}},
      {"plugin:window|minimize", {"mainx", "mainx", true, ""}},
      {"plugin:window|minimize", {"main", "main", false, "http://127.0.0.1/"}},
      {"info", {"main", "main", false, "http://127.0.0.1/"}},
  };
  for (const auto& c : casos) {
    const auto r = verificar_acesso(autoridade(), c.nome, c.origem);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_EQ(r.error(), std::string("Command ") + c.nome + " not allowed by ACL");
  }
}

TEST(VerificarAcesso, NegacaoVenceEPadroesTemCuringas) {
  auto manifestos = manifestos_da_casca();
  Capacidade c{
      {"jan-*"}, {}, true, {}, {"core:window:allow-close", "core:window:deny-close", "core:event:default"}};
  const auto a = resolver_capacidade(manifestos, c);
  EXPECT_FALSE(verificar_acesso(a, "plugin:window|close", {"jan-1", "jan-1", true, ""}));
  EXPECT_TRUE(verificar_acesso(a, "plugin:event|emit", {"jan-1", "x", true, ""}));
  EXPECT_FALSE(verificar_acesso(a, "plugin:event|emit", {"main", "main", true, ""}));

  const struct {
    const char *padrao, *texto;
    bool casa;
  } padroes[] = {{"main", "main", true},   {"main", "main2", false},  {"*", "", true},
                 {"m*n", "main", true},    {"m?in", "main", true},    {"m?in", "min", false},
                 {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false}};
  for (const auto& p : padroes)
    EXPECT_EQ(casa_padrao(p.padrao, p.texto), p.casa) << p.padrao << " " << p.texto;
}

}  // namespace
