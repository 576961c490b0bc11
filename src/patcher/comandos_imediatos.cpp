/*
 * Answers the immediate commands without reading the disk: `obter_info` fills only the launcher
 * version, leaving `pasta` and `versao_cliente` empty and `instalado` false, while `jogar` and
 * `abrir_pasta` always fail with fixed messages.
 */
#include "patcher/comandos_imediatos.hpp"

#include "patcher/json_escrita.hpp"

namespace qv {

// Placeholders until the local state lands: no client folder is known yet.
InfoLauncher obter_info(const Aplicacao& app) {
  InfoLauncher info;
  info.versao_launcher = app.versao();
  return info;
}

// Builds the object by hand in field order; only the three strings go through
// json::escrever_texto, and the boolean is written as a bare `true` or `false` literal.
std::string escrever_info(const InfoLauncher& info) {
  std::string saida = "{\"versao_launcher\":";
  json::escrever_texto(saida, info.versao_launcher);
  saida += ",\"pasta\":";
  json::escrever_texto(saida, info.pasta);
  saida += ",\"instalado\":";
  saida += info.instalado ? "true" : "false";
  saida += ",\"versao_cliente\":";
  json::escrever_texto(saida, info.versao_cliente);
  saida += '}';
  return saida;
}

std::expected<void, std::string> jogar() {
  return std::unexpected(std::string("O jogo ainda não terminou de instalar."));
}

std::expected<void, std::string> abrir_pasta() {
  return std::unexpected(std::string("A pasta do cliente ainda não está disponível."));
}

}  // namespace qv
