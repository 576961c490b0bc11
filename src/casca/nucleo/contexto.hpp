#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "casca/nucleo/acl.hpp"
#include "casca/nucleo/ativos.hpp"
#include "casca/nucleo/icone.hpp"
#include "patcher/autoatualizacao/versao_semantica.hpp"

namespace qv::casca {

// One window as the configuration describes it. Defaults are the shell's own.
struct ConfiguracaoJanela {
  std::string rotulo = "main";
  bool criar_no_inicio = true;
  std::string pagina = "index.html";
  std::string titulo;
  int largura = 800;
  int altura = 600;
  bool centralizada = false;
  bool redimensionavel = true;
  bool maximizavel = true;
  bool minimizavel = true;
  bool fechavel = true;
  bool decoracoes = true;
  bool sombra = true;
  bool tela_cheia = false;
  bool maximizada = false;
  bool visivel = true;
  bool foco = true;
  bool transparente = false;
  bool sempre_no_topo = false;
  bool fora_da_barra_de_tarefas = false;
  bool atalhos_de_zoom = false;
  bool navegacao_privada = false;
  bool arrastar_e_soltar = true;
  bool preenchimento_automatico = true;
};

struct Identidade {
  std::string nome_produto;
  std::string versao;
  std::string identificador;
};

struct Seguranca {
  std::string politica;          // the configured Content-Security-Policy
  bool hashes_em_script = true;  // the shell may add hash sources to script-src
  bool hashes_em_estilo = true;  // ... and to style-src
  bool congelar_prototipo = false;
};

struct InformacaoPacote {
  std::string nome;
  VersaoSemantica versao;
  std::string autores;
  std::string descricao;
  std::string nome_pacote;
};

struct Configuracao {
  Identidade identidade;
  std::vector<ConfiguracaoJanela> janelas;
  Seguranca seguranca;
  std::string pasta_pagina;                    // the page sources, relative to config/
  std::vector<std::string> icones;             // packaging icon files
  std::map<std::string, std::string> plugins;  // component name -> its settings as JSON text
};

// Everything the shell needs to run this application, built once at start-up.
struct ContextoAplicacao {
  Configuracao configuracao;
  std::unique_ptr<TabelaAtivos> ativos;
  std::optional<ImagemRgba> icone_padrao;
  InformacaoPacote pacote;
  AutoridadeAcesso acesso;
  std::vector<std::string> scripts_pagina;  // global page scripts, after the shell's core interface
};

// The built-in configuration, the package information and the page capability (config/).
Configuracao configuracao_aplicacao();
InformacaoPacote informacao_pacote();
Capacidade capacidade_pagina();

// The self-updater's settings object, keys sorted.
std::string configuracao_updater();

// Assembles the context, taking over the asset table.
ContextoAplicacao build_app_context(TabelaAtivos ativos);

}  // namespace qv::casca
