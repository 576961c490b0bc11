/*
 * Turns downloaded installer bytes into a running installer. tipo_do_instalador tells an
 * executable from an MSI package by the leading bytes. escrever_instalador writes the bytes under
 * a new random folder in a checked temporary folder. montar_comando_instalador builds the
 * Windows-style switches, and iniciar_instalador starts the program, retrying through /bin/sh.
 * updater_install runs these in that order, calls the exit hook between writing and starting, and
 * ends the process once the installer has started.
 */
#include "patcher/autoatualizacao/instalador.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "patcher/base/descritor.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/plataforma/arquivo.hpp"
#include "patcher/plataforma/pasta_dados.hpp"
#include "patcher/plataforma/processos.hpp"

namespace qv {

namespace {

constexpr std::string_view ASSINATURA_MSI = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Six characters of [A-Za-z0-9] from the system's random generator.
std::expected<std::string, std::string> parte_aleatoria() {
  static constexpr std::string_view ALFABETO =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string saida;
  // getrandom may return fewer bytes than asked and many bytes are rejected, so more are read
  // until six characters are kept; EINTR just retries.
  while (saida.size() < 6) {
    unsigned char bruto[16];
    const ssize_t lidos = getrandom(bruto, sizeof bruto, 0);
    if (lidos < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(erro_sistema_atual());
    }
    // Worked case: byte 63 gives 63 % 62 = 1, so 'B'; byte 250 is dropped.
    for (ssize_t i = 0; i < lidos && saida.size() < 6; ++i) {
      // 248 = 4 × 62: dropping the rest keeps every character equally likely.
      if (bruto[i] < 248) saida += ALFABETO[bruto[i] % ALFABETO.size()];
    }
  }
  return saida;
}

// basico gives no switch, and the caller then adds nothing.
std::string_view chave_modo_exe(ModoInstalacao modo) {
  switch (modo) {
    case ModoInstalacao::passivo:
      return "/P";
    case ModoInstalacao::silencioso:
      return "/S";
    case ModoInstalacao::basico:
      return "";
  }
  return "";
}

std::string_view chave_modo_msi(ModoInstalacao modo) {
  switch (modo) {
    case ModoInstalacao::passivo:
      return "/passive";
    case ModoInstalacao::silencioso:
      return "/quiet";
    case ModoInstalacao::basico:
      return "/qb+";
  }
  return "";
}

// Inside a quoted MSI property value a double quote is written twice.
std::string escapar_propriedade_msi(std::string_view argumento) {
  std::string saida;
  for (char c : argumento) {
    if (c == '"') saida += '"';
    saida += c;
  }
  return saida;
}

}  // namespace

std::optional<TipoInstalador> tipo_do_instalador(std::string_view bytes) {
  if (bytes.starts_with("MZ")) return TipoInstalador::executavel;
  if (bytes.starts_with(ASSINATURA_MSI)) return TipoInstalador::msi;
  return std::nullopt;
}

std::string citar_argumento_windows(std::string_view argumento) {
  // Fast path: a non-empty argument with no space, tab or '/' is returned as is.
  if (!argumento.empty() && argumento.find_first_of(" \t/") == std::string_view::npos) {
    return std::string(argumento);
  }
  std::string saida = "\"";
  // barras counts backslashes not yet written, since how many to write depends on the next
  // character. `C:\dir name\` becomes `"C:\dir name\\"`.
  std::size_t barras = 0;
  for (char c : argumento) {
    if (c == '\\') {
      ++barras;
      continue;
    }
    // Backslashes right before a quote are doubled, and the quote gets one of its own.
    saida.append(c == '"' ? barras * 2 + 1 : barras, '\\');
    barras = 0;
    saida += c;
  }
  // Trailing backslashes are doubled so that the closing quote is not escaped.
  saida.append(barras * 2, '\\');
  saida += '"';
  return saida;
}

ComandoInstalador montar_comando_instalador(TipoInstalador tipo, const Atualizacao& atualizacao,
                                            const std::filesystem::path& arquivo, const char* systemroot) {
  const ConfiguracaoUpdater& configuracao = atualizacao.updater.configuracao;
  const auto& extras = configuracao.argumentos_instalador;
  // The updater's argument list without its first entry: {"a","b","c"} gives {"b","c"}, and an
  // empty list stays empty.
  const auto depois_do_primeiro = [&]() {
    const auto& a = atualizacao.updater.argumentos;
    return std::vector<std::string>(a.empty() ? a.end() : a.begin() + 1, a.end());
  };
  ComandoInstalador comando;
  auto& p = comando.parametros;
  // Executable order: mode switch, /UPDATE, then on relaunch /R (not in basico), /ARGS and the
  // quoted arguments; the extras go last. passivo with arguments {"a","-x"} gives /P /UPDATE /R
  // /ARGS -x.
  if (tipo == TipoInstalador::executavel) {
    comando.programa = arquivo;
    if (const auto chave = chave_modo_exe(configuracao.modo); !chave.empty()) p.emplace_back(chave);
    p.emplace_back("/UPDATE");
    if (atualizacao.reiniciar_apos) {
      if (configuracao.modo != ModoInstalacao::basico) p.emplace_back("/R");
      p.emplace_back("/ARGS");
      for (const auto& a : depois_do_primeiro()) p.push_back(citar_argumento_windows(a));
    }
    p.insert(p.end(), extras.begin(), extras.end());
    return comando;
  }
  comando.programa = systemroot ? std::string(systemroot) + "\\System32\\msiexec.exe" : "msiexec.exe";
  p.emplace_back("/i");
  // The path is wrapped in quotes as is, not through citar_argumento_windows.
  p.push_back("\"" + arquivo.string() + "\"");
  p.emplace_back(chave_modo_msi(configuracao.modo));
  p.emplace_back("/promptrestart");
  // In the MSI form the extras come before the relaunch properties.
  p.insert(p.end(), extras.begin(), extras.end());
  if (atualizacao.reiniciar_apos) {
    p.emplace_back("AUTOLAUNCHAPP=True");
    // Arguments {"a","x y",`q"`} give LAUNCHAPPARGS="x y q""" (the first one is dropped).
    std::string valor = "LAUNCHAPPARGS=\"";
    bool primeiro = true;
    for (const auto& a : depois_do_primeiro()) {
      if (!primeiro) valor += ' ';
      primeiro = false;
      valor += escapar_propriedade_msi(a);
    }
    p.push_back(valor + "\"");
  }
  return comando;
}

std::expected<std::filesystem::path, std::string> escrever_instalador(std::string_view bytes,
                                                                      TipoInstalador tipo,
                                                                      const Atualizacao& atualizacao) {
  // Placed by the base folder's rule: a relative TMPDIR would put the installer, which is then
  // run, in the working folder. The installer is run by its path later, so the folder made for
  // it must be one that no other user can move away and replace with a folder of their own.
  const auto conferida = pasta_temporaria_conferida();
  if (!conferida) return std::unexpected(conferida.error());
  const std::filesystem::path& temporaria = *conferida;
  const std::string prefixo = atualizacao.updater.produto + "-" + atualizacao.versao.texto();
  std::filesystem::path pasta;
  for (;;) {
    auto aleatoria = parte_aleatoria();
    if (!aleatoria) return std::unexpected(aleatoria.error());
    pasta = temporaria / (prefixo + "-updater-" + *aleatoria);
    // mkdir with 0700 acts as an exclusive create: EEXIST retries with a new random part, and any
    // other error fails.
    if (::mkdir(pasta.c_str(), 0700) == 0) break;
    if (errno != EEXIST) return std::unexpected(erro_sistema_atual());
  }
  const auto arquivo =
      pasta / (prefixo + "-installer" + (tipo == TipoInstalador::executavel ? ".exe" : ".msi"));
  // O_EXCL refuses an existing file, mode 0700 makes it executable by its owner, and O_CLOEXEC
  // keeps the descriptor out of the started installer.
  Descritor fd(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  if (fd.get() < 0) return std::unexpected(erro_sistema_atual());
  auto escrito = escrever_tudo(fd.get(), bytes.data(), bytes.size());
  // Closing is checked only after a full write, because a write error can surface at close.
  if (escrito && fd.fechar() != 0) escrito = std::unexpected(erro_sistema_atual());
  if (!escrito) {
    std::error_code ec;
    std::filesystem::remove(arquivo, ec);
    return std::unexpected(escrito.error());
  }
  return arquivo;
}

std::expected<void, std::string> iniciar_instalador(const ComandoInstalador& comando) {
  auto iniciado = iniciar_programa(comando.programa, comando.parametros);
  // ENOEXEC retries as "/bin/sh <program> <parameters…>", so the program is read as a script while
  // the parameters stay separate arguments.
  if (!iniciado && iniciado.error() == erro_sistema(ENOEXEC)) {
    std::vector<std::string> argumentos{comando.programa.string()};
    argumentos.insert(argumentos.end(), comando.parametros.begin(), comando.parametros.end());
    return iniciar_programa("/bin/sh", argumentos);
  }
  return iniciado;
}

std::expected<void, ErroUpdater> updater_install(const Atualizacao& atualizacao, std::string_view bytes) {
  const auto tipo = tipo_do_instalador(bytes);
  // The kind is checked before anything is written, so unknown bytes leave no file.
  if (!tipo) return std::unexpected(ErroUpdater{"invalid updater binary format"});
  auto arquivo = escrever_instalador(bytes, *tipo, atualizacao);
  if (!arquivo) return std::unexpected(ErroUpdater{arquivo.error()});
  // The hook runs after the file is written and before the start, so a failed start returns after
  // the hook has run.
  if (atualizacao.updater.gancho_saida) atualizacao.updater.gancho_saida();
  auto iniciado =
      iniciar_instalador(montar_comando_instalador(*tipo, atualizacao, *arquivo, std::getenv("SYSTEMROOT")));
  if (!iniciado) {
    std::error_code ec;
    std::filesystem::remove(*arquivo, ec);
    return std::unexpected(ErroUpdater{iniciado.error()});
  }
  // The installer replaces this launcher and starts it again; nothing here may outlive it.
  std::fflush(nullptr);
  // _Exit skips atexit handlers and static destructors, so the fflush before it is what writes out
  // buffered stdio output.
  std::_Exit(0);
}

}  // namespace qv
