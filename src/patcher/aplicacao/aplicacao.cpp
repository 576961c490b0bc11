/*
 * The same default hooks of Aplicacao. Here the product name comes from the build configuration,
 * and reiniciar starts the new process through iniciar_programa.
 */
#include "patcher/aplicacao/aplicacao.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "configuracao_build.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/plataforma/processos.hpp"

namespace qv {

std::string Aplicacao::nome_produto() const { return std::string(config::PRODUTO); }

std::expected<std::filesystem::path, std::string> Aplicacao::caminho_executavel() const {
  std::error_code ec;
  // The error_code overload turns a failed read into the error text instead of throwing.
  auto caminho = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(erro_sistema(ec));
  return caminho;
}

std::vector<std::string> Aplicacao::argumentos_lancamento() const {
  std::ifstream entrada("/proc/self/cmdline", std::ios::binary);
  const std::string tudo{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
  std::vector<std::string> argumentos;
  std::size_t inicio = 0;
  // "a\0b\0" gives {"a","b"}; text without a final NUL still keeps its last argument.
  while (inicio < tudo.size()) {
    const auto fim = tudo.find('\0', inicio);
    argumentos.push_back(tudo.substr(inicio, fim - inicio));
    if (fim == std::string::npos) break;
    inicio = fim + 1;
  }
  return argumentos;
}

void Aplicacao::reiniciar() {
  limpeza_saida();
  if (auto executavel = caminho_executavel()) {
    const auto argumentos = argumentos_lancamento();
    // Nothing is left to report to if the new start fails: the process ends either way.
    (void)iniciar_programa(
        *executavel, std::vector<std::string>(argumentos.empty() ? argumentos.end() : argumentos.begin() + 1,
                                              argumentos.end()));
  }
  // _Exit skips stdio flushing and destructors, so output is flushed by hand.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace qv
