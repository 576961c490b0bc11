/*
 * Default self-update hooks of Aplicacao that read the process's own state from /proc: the
 * executable path from the /proc/self/exe link and the arguments from /proc/self/cmdline.
 * reiniciar runs the exit clean-up, starts that executable again with every argument after the
 * first, and exits with code 0.
 */
#include "patcher/aplicacao.hpp"

#include <spawn.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "patcher/erro_sistema.hpp"

extern char** environ;

namespace qv {

std::string Aplicacao::nome_produto() const { return "Quorvaline"; }

ConfiguracaoUpdater Aplicacao::configuracao_updater() const { return configuracao_updater_padrao(); }

std::expected<std::filesystem::path, std::string> Aplicacao::caminho_executavel() const {
  std::error_code ec;
  auto caminho = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(erro_sistema(ec));
  return caminho;
}

std::vector<std::string> Aplicacao::argumentos_lancamento() const {
  std::ifstream entrada("/proc/self/cmdline", std::ios::binary);
  const std::string tudo{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
  std::vector<std::string> argumentos;
  std::size_t inicio = 0;
  // cmdline separates arguments with NULs and ends with one: "a\0b\0" gives {"a","b"}. An
  // unreadable file gives an empty list.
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
    std::vector<char*> argv;
    std::string programa = executavel->string();
    // argv[0] is the resolved executable path, which is why the recorded first argument is skipped
    // below.
    argv.push_back(programa.data());
    std::vector<std::string> copia(argumentos.empty() ? argumentos.begin() : argumentos.begin() + 1,
                                   argumentos.end());
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Nothing is left to report to if the new start fails: the process ends either way.
    (void)posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv.data(), environ);
  }
  // _Exit runs no destructors or atexit handlers and does not flush stdio, so buffered output is
  // written first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace qv
