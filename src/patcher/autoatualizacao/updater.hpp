#pragma once

// The self-updater: builds from its settings, checks the feed, downloads and verifies the
// installer, hands it over. The command `atualizar_launcher` drives it step by step.

#include <chrono>
#include <cstdint>
#include <expected>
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
  ConfiguracaoUpdater configuracao{};
  VersaoSemantica versao_atual{};
  std::string produto{};
  std::vector<std::string> argumentos{};         // the launch arguments, the program's name first
  std::optional<std::string> tipo_instalador{};  // key word of the packaged kind, "nsis"
  std::string alvo{};                            // "windows"
  std::string arquitetura{};                     // "x86_64"
  std::function<void()> gancho_saida{};
  ComparadorVersao comparador{};  // unset: the version rule
  // User agent and limits of both requests: 15 s to connect, 60 s without data.
  http::Opcoes opcoes_http{};
  // The page starts the client update only once the self-update has answered, so a feed or
  // an installer that trickles in for ever must not hold it: the check and the download
  // together end by this deadline, counted from the build.
  std::chrono::steady_clock::time_point inicio{};
  std::chrono::seconds prazo{120};
  // The installer is held whole in memory until it is verified. Real installers are a few
  // tens of MiB; this bound keeps an endless body from taking the machine's memory.
  std::uint64_t limite_instalador = std::uint64_t{512} << 20;
};

// What the check yields when a newer launcher is offered: the offer, and the updater it came
// from, which the download and the installation work with.
struct Atualizacao {
  const Updater& updater;    // outlives the record: the command holds both
  VersaoSemantica versao{};  // offered
  std::string versao_atual{};
  std::optional<std::string> notas{};
  std::optional<std::string> data{};
  std::string url{};         // the installer's address
  std::string assinatura{};  // its minisign signature text
  std::string documento{};   // the whole feed document (JSON)
  bool reiniciar_apos = true;
};

// The start-up check of the settings: a feed address must use https unless
// "dangerousInsecureTransportProtocol" is set. The shell runs it when it registers the
// component; updater_build runs it too.
std::expected<void, std::string> validar_configuracao_updater(const ConfiguracaoUpdater& configuracao);

// Builds the updater for the running application. Fails with the system's error text when the
// executable path cannot be found.
std::expected<Updater, ErroUpdater> updater_build(const ConfiguracaoUpdater& configuracao,
                                                  const Aplicacao& app, std::function<void()> gancho_saida);

// Asks the feed addresses in order. nullopt: nothing newer is offered. Besides the texts of
// the feed, its reader and the HTTP client: "the update feed is larger than 1048576 bytes"
// and, past the updater's deadline, "the launcher update did not finish within N seconds".
std::expected<std::optional<Atualizacao>, ErroUpdater> updater_check(const Updater& updater);

// Downloads the installer whole into memory, calling `ao_pedaco(tamanho, total_anunciado)`
// once per received piece, then verifies it (update_signature_verify). Besides the HTTP
// client's, the status and the signature texts: "the installer is larger than N bytes" (N the
// updater's bound, passed by the announced length or by the body) and the deadline's text.
std::expected<std::string, ErroUpdater> baixar_instalador(
    const Atualizacao& atualizacao,
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& ao_pedaco);

// Restarts the launcher through the shell; never returns.
[[noreturn]] void app_restart(Aplicacao& app);

// The feed address with its placeholders filled ("{{current_version}}", "{{target}}",
// "{{arch}}", "{{bundle_type}}", also in their percent-encoded brace form).
std::string preencher_endereco(std::string_view modelo, const Updater& updater);

}  // namespace qv
