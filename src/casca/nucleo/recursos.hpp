#pragma once

#include "casca/nucleo/ativos.hpp"

namespace qv::casca {

// Tables generated at build time by tools/embutir: the page files of ui/ and the files
// that stand in for the executable's resources (the window icon of icons/).
TabelaAtivos ARQUIVOS_EMBUTIDOS();
TabelaAtivos RECURSOS_EMBUTIDOS();

}  // namespace qv::casca
