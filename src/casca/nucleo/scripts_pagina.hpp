#pragma once

#include <string>
#include <string_view>

namespace qv::casca {

// The shell's core page interface, `window.casca`, for the window `rotulo`. Every call it
// sends carries `chave`, the channel key of this process.
std::string script_nucleo(std::string_view chave, std::string_view rotulo);

// The self-updater's page member `casca.updater`, added when `window.casca` exists.
std::string script_updater();

// Event names the shell accepts: non-empty, letters, digits, "-", "/", ":" and "_".
bool nome_evento_valido(std::string_view nome);

}  // namespace qv::casca
