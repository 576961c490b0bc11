#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/autoatualizacao/updater.hpp"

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

// The switches and relaunch parameters for the installer written at `arquivo`. For an MSI
// package the program is $SYSTEMROOT\System32\msiexec.exe (`systemroot` null: "msiexec.exe").
// The install mode, the extra installer arguments and the launch arguments come from the
// record's updater.
ComandoInstalador montar_comando_instalador(TipoInstalador tipo, const Atualizacao& atualizacao,
                                            const std::filesystem::path& arquivo, const char* systemroot);

// Writes the installer into a new folder "<product>-<version>-updater-XXXXXX" of the system's
// temporary folder as "<product>-<version>-installer.exe" (or ".msi"), executable by its
// owner; the version is the offered one. A temporary folder in which another user could swap
// that folder is refused before anything is written, with pasta_temporaria_conferida's texts.
// Error: those, or the system's error text; nothing is left half-written.
std::expected<std::filesystem::path, std::string> escrever_instalador(std::string_view bytes,
                                                                      TipoInstalador tipo,
                                                                      const Atualizacao& atualizacao);

// Starts the program with the parameter list, not waiting for it. A file the kernel cannot
// run by itself (no ELF header, no "#!" line) is handed to /bin/sh as a script, as execvp
// does; the parameters are never read by a shell. Error: the system's error text.
std::expected<void, std::string> iniciar_instalador(const ComandoInstalador& comando);

// The hand-over: tells the kind ("invalid updater binary format"), writes the file, runs
// the updater's exit hook, starts the installer and ends the process with exit code 0.
// Returns only on failure; a failed start deletes the written file (its folder stays).
std::expected<void, ErroUpdater> updater_install(const Atualizacao& atualizacao, std::string_view bytes);

}  // namespace qv
