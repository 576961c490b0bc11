#pragma once

#include <expected>
#include <string>

namespace qv {

class Aplicacao;

// The answer of `info`.
struct InfoLauncher {
  std::string versao_launcher;
  std::string pasta;  // the client folder, as UTF-8 text
  bool instalado = false;
  std::string versao_cliente;
};

// What `info` reports: reads the local state, changes nothing (but for the folder of its own
// that pasta_base makes for a user with no home), never fails. With a refused base folder: no
// `pasta`, not installed.
InfoLauncher obter_info(const Aplicacao& app);
// Compact JSON, keys in field order.
std::string escrever_info(const InfoLauncher& info);

// Starts the installed game in the client folder without waiting for it. Errors, in the order
// checked: pasta_base's error, "Caminho inválido no manifesto: {}", "O jogo ainda não terminou
// de instalar.", "Não consegui abrir o jogo: {}".
std::expected<void, std::string> jogar();

// Creates the client folder (with its parents) and opens it in the file manager. Errors:
// pasta_base's error, else the system's error text alone.
std::expected<void, std::string> abrir_pasta();

}  // namespace qv
