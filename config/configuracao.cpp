// The launcher's built-in configuration. Operator values come from the build settings
// (cmake/configuracao.cmake) through configuracao_build.hpp.
#include <cstdlib>

#include "casca/nucleo/contexto.hpp"
#include "casca/nucleo/origem.hpp"
#include "configuracao_build.hpp"
#include "patcher/json/escritor.hpp"

namespace qv::casca {

Configuracao configuracao_aplicacao() {
  Configuracao c;
  c.identidade = {std::string(config::PRODUTO), std::string(config::VERSAO),
                  std::string(config::IDENTIFICADOR)};

  ConfiguracaoJanela janela;
  janela.titulo = config::PRODUTO;
  janela.largura = 960;
  janela.altura = 540;
  janela.centralizada = true;
  janela.redimensionavel = false;
  janela.maximizavel = false;
  janela.decoracoes = false;  // the page draws its own title bar, drag region and buttons
  c.janelas.push_back(janela);

  c.seguranca.politica =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src ipc: " +
      std::string(ORIGEM_CANAL);
  c.pasta_pagina = "../ui";
  c.icones = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png",
              "icons/icon.ico"};
  c.plugins["updater"] = configuracao_updater();
  return c;
}

std::string configuracao_updater() {
  // Keys in byte order, as the settings object is kept sorted.
  std::string s;
  json::Objeto c(s);
  c.booleano("dangerousInsecureTransportProtocol", true);
  c.chave("endpoints") += '[';
  json::escrever_texto(s, config::UPDATER_ENDPOINT);
  s += ']';
  c.texto("pubkey", config::UPDATER_PUBKEY);
  json::Objeto(c.chave("windows")).texto("installMode", "passive").fechar();
  return c.fechar();
}

InformacaoPacote informacao_pacote() {
  auto versao = analisar_versao(config::VERSAO);
  if (!versao) std::abort();  // the build's own version always parses
  // The package is named after its executable.
  return {std::string(config::PRODUTO), std::move(*versao), "", std::string(config::DESCRICAO),
          std::string(config::EXECUTAVEL)};
}

Capacidade capacidade_pagina() {
  Capacidade c;
  c.janelas = {"main"};
  c.local = true;
  c.permissoes = {"core:default", "core:window:allow-minimize", "core:window:allow-close",
                  "core:window:allow-start-dragging"};
  return c;
}

}  // namespace qv::casca
