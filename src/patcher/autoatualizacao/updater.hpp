#pragma once

// The self-updater: builds from its settings, checks the feed, downloads and verifies the
// installer, hands it over. The command `atualizar_launcher` drives it step by step.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/autoatualizacao/configuracao.hpp"
#include "patcher/autoatualizacao/versao_semantica.hpp"
#include "patcher/rede/cliente_http.hpp"

namespace qv {

// An error of the self-updater; format_updater_error gives the text the page receives.
struct ErroUpdater {
  std::string mensagem;
  bool entre_acentos = false;  // the download's status message is written between grave accents
};

std::string format_updater_error(const ErroUpdater& erro);

// Offers `oferecida` instead of the version rule (only when downgrades are allowed).
using ComparadorVersao = std::function<bool(const VersaoSemantica& atual, const VersaoSemantica& oferecida)>;

struct Updater {
  ConfiguracaoUpdater configuracao;
  VersaoSemantica versao_atual;
  std::string produto;
  std::vector<std::string> argumentos;  // the launch arguments, the program's name first
  std::filesystem::path executavel;
  std::optional<std::string> tipo_instalador;  // key word of the packaged kind, "nsis"
  std::string alvo;                            // "windows"
  std::string arquitetura;                     // "x86_64"
  std::function<void()> gancho_saida;
  ComparadorVersao comparador;  // unset: the version rule
  http::Cabecalhos cabecalhos;  // extra request headers: none in this system
  // User agent and limits of both requests: 15 s to connect, 60 s without data.
  http::Opcoes opcoes_http;
};

// What the check yields when a newer launcher is offered.
struct Atualizacao {
  VersaoSemantica versao;  // offered
  std::string versao_atual;
  std::optional<std::string> notas;
  std::optional<std::string> data;
  std::string url;         // the installer's address
  std::string assinatura;  // its minisign signature text
  std::string documento;   // the whole feed document (JSON)
  // Copies the download and the installation work from.
  ConfiguracaoUpdater configuracao;
  http::Cabecalhos cabecalhos;
  http::Opcoes opcoes_http;
  std::vector<std::string> argumentos;
  std::string produto;
  bool reiniciar_apos = true;
  std::function<void()> gancho_saida;
};

// The start-up check of the settings: a feed address must use https unless
// "dangerousInsecureTransportProtocol" is set. The shell runs it when it registers the
// component; updater_build runs it too.
std::expected<void, std::string> validar_configuracao_updater(const ConfiguracaoUpdater& configuracao);

// Builds the updater for the running application. Fails with the system's error text when the
// executable path cannot be found.
std::expected<Updater, ErroUpdater> updater_build(const ConfiguracaoUpdater& configuracao,
                                                  const Aplicacao& app, std::function<void()> gancho_saida);

// Asks the feed addresses in order. nullopt: nothing newer is offered.
std::expected<std::optional<Atualizacao>, ErroUpdater> updater_check(const Updater& updater);

// Downloads the installer whole into memory, calling `ao_pedaco(tamanho, total_anunciado)`
// once per received piece, then verifies it (update_signature_verify).
std::expected<std::string, ErroUpdater> updater_download(
    const Atualizacao& atualizacao,
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& ao_pedaco);

// Writes and starts the installer; returns only on failure (Part of instalador.hpp).
std::expected<void, ErroUpdater> updater_install(const Atualizacao& atualizacao, std::string_view bytes);

// Restarts the launcher through the shell; never returns.
[[noreturn]] void app_restart(Aplicacao& app);

// The feed address with its placeholders filled ("{{current_version}}", "{{target}}",
// "{{arch}}", "{{bundle_type}}", also in their percent-encoded brace form).
std::string preencher_endereco(std::string_view modelo, const Updater& updater);

// "Content-Length" as an announced length: visible ASCII and tabs only, an unsigned 64-bit
// decimal with an optional leading "+"; anything else announces nothing.
std::optional<std::uint64_t> comprimento_anunciado(const std::optional<std::string>& valor);

}  // namespace qv
