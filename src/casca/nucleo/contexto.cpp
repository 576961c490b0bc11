#include "casca/nucleo/contexto.hpp"

#include "casca/nucleo/recursos.hpp"
#include "casca/nucleo/scripts_pagina.hpp"

namespace qv::casca {

namespace {

// The system's standard large-icon size; this platform has no such setting, so it is 0 and
// the icon is loaded at 32 × 32.
int tamanho_icone_sistema() { return 0; }

}  // namespace

ContextoAplicacao build_app_context(TabelaAtivos ativos) {
  ContextoAplicacao contexto;
  contexto.configuracao = configuracao_aplicacao();
  contexto.ativos = std::make_unique<TabelaAtivos>(std::move(ativos));
  // The icon file linked into the executable stands in for its icon resource; without it
  // (or without an image of the asked size) the window has no default icon.
  if (const auto ico = RECURSOS_EMBUTIDOS().procurar("/icon.ico"))
    contexto.icone_padrao = icone_padrao(*ico, tamanho_icone(tamanho_icone_sistema()));
  contexto.pacote = informacao_pacote();
  contexto.acesso = resolver_capacidade(manifestos_da_casca(), capacidade_pagina());
  contexto.scripts_pagina = {script_updater()};
  return contexto;
}

}  // namespace qv::casca
