#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/autoatualizacao/configuracao.hpp"

namespace qv {

// The two kinds of installer, told by the downloaded bytes.
enum class TipoInstalador { executavel, msi };

// "MZ" at the start: an executable installer; else the compound-file signature
// D0 CF 11 E0 A1 B1 1A E1: a Windows Installer package; else none.
std::optional<TipoInstalador> tipo_do_instalador(std::string_view bytes);

// The Windows rule for one launch argument on a command line: empty or holding a space,
// a tab or "/" → in double quotes, with a backslash before each inner quote, the
// backslashes right before a quote or at the end doubled. Anything else passes unchanged.
std::string citar_argumento_windows(std::string_view argumento);

// The program to start and its parameter list, in order.
struct ComandoInstalador {
  std::filesystem::path programa;
  std::vector<std::string> parametros;
};

// What the installation needs, copied out of the update record.
struct PedidoInstalacao {
  std::string produto{};  // "Quorvaline"
  std::string versao{};   // the offered version, "1.1.0"
  ModoInstalacao modo = ModoInstalacao::passivo;
  std::vector<std::string> argumentos_lancamento{};  // the program's own name first
  std::vector<std::string> argumentos_extras{};      // "installerArgs"
  bool reiniciar_apos = true;
  std::function<void()> gancho_saida{};  // the shell's exit clean-up
};

// The switches and relaunch parameters for the installer written at `arquivo`. For an MSI
// package the program is $SYSTEMROOT\System32\msiexec.exe (`systemroot` null: "msiexec.exe").
ComandoInstalador montar_comando_instalador(TipoInstalador tipo, const PedidoInstalacao& pedido,
                                            const std::filesystem::path& arquivo, const char* systemroot);

// Writes the installer into a new folder "<produto>-<versao>-updater-XXXXXX" of the system's
// temporary folder as "<produto>-<versao>-installer.exe" (or ".msi"), executable by its owner.
// Error: the system's error text; nothing is left half-written.
std::expected<std::filesystem::path, std::string> escrever_instalador(std::string_view bytes,
                                                                      TipoInstalador tipo,
                                                                      const PedidoInstalacao& pedido);

// Starts the program with the parameter list, not waiting for it. A file the kernel cannot
// run by itself (no ELF header, no "#!" line) is handed to /bin/sh as a script, as execvp
// does; the parameters are never read by a shell. Error: the system's error text.
std::expected<void, std::string> iniciar_instalador(const ComandoInstalador& comando);

// The hand-over: tells the kind ("invalid updater binary format"), writes the file, runs
// the exit hook, starts the installer and ends the process with exit code 0. Returns only
// on failure; a failed start deletes the written file (its folder stays).
std::expected<void, std::string> instalar(const PedidoInstalacao& pedido, std::string_view bytes);

}  // namespace qv
