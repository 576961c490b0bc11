#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "patcher/autoatualizacao/configuracao.hpp"

namespace qv::casca {

// Reads the self-updater's settings object as the configuration stores it under "updater":
// "endpoints" (required, at least one address), "pubkey" (required),
// "dangerousInsecureTransportProtocol" and "windows" → "installMode" ("passive", "quiet" or
// "basicUi"); other keys are skipped. Then runs the component's start-up check
// (validar_configuracao_updater). The error says what is wrong.
std::expected<ConfiguracaoUpdater, std::string> ler_ajustes_updater(std::string_view json);

}  // namespace qv::casca
