#include "patcher/autoatualizacao.hpp"

namespace qv {

// Placeholder until the self-updater lands.
std::expected<bool, std::string> atualizar_launcher(std::shared_ptr<Aplicacao>) {
  return std::unexpected(std::string("the launcher self-updater is not available in this build"));
}

}  // namespace qv
