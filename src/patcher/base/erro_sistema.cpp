#include "patcher/base/erro_sistema.hpp"

#include <cerrno>
#include <cstring>

namespace qv {

std::string erro_sistema(int codigo) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* mensagem = strerror_r(codigo, buffer, sizeof buffer);
  return std::string(mensagem) + " (os error " + std::to_string(codigo) + ")";
}

std::string erro_sistema(const std::error_code& codigo) {
  if (codigo.category() == std::system_category() || codigo.category() == std::generic_category()) {
    return erro_sistema(codigo.value());
  }
  return codigo.message();
}

std::string erro_sistema_atual() { return erro_sistema(errno); }

}  // namespace qv
