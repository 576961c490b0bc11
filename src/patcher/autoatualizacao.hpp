#pragma once

#include <expected>
#include <memory>
#include <string>

#include "patcher/aplicacao.hpp"

namespace qv {

// The launcher's self-update behind `atualizar_launcher`: true when a newer launcher was
// installed (the process then ends), false when none is offered, else the updater's text.
std::expected<bool, std::string> atualizar_launcher(std::shared_ptr<Aplicacao> app);

}  // namespace qv
