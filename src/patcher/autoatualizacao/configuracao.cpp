/*
 * Builds the self-updater's default settings from the build configuration's endpoint and public
 * key, with passive installer mode.
 */
#include "patcher/autoatualizacao/configuracao.hpp"

#include "configuracao_build.hpp"

namespace qv {

ConfiguracaoUpdater configuracao_updater_padrao() {
  ConfiguracaoUpdater c;
  c.endpoints = {std::string(config::UPDATER_ENDPOINT)};
  c.pubkey = std::string(config::UPDATER_PUBKEY);
  c.transporte_inseguro = true;
  c.modo = ModoInstalacao::passivo;
  return c;
}

}  // namespace qv
