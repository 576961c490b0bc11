#pragma once

#include <expected>
#include <memory>
#include <string>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/autoatualizacao/updater.hpp"

namespace qv {

// The launcher's self-update behind `atualizar_launcher`: false when no newer launcher is
// offered, else the updater's text. When a newer launcher is installed the process ends
// here, so it never gives true.
std::expected<bool, std::string> atualizar_launcher(std::shared_ptr<Aplicacao> app);

// The same with an updater already built (tests build theirs with other limits).
std::expected<bool, std::string> atualizar_launcher(Aplicacao& app, const Updater& updater);

}  // namespace qv
