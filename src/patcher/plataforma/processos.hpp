#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The program that opens a folder in the desktop's file manager.
inline constexpr std::string_view ABRIDOR_DE_PASTAS = "xdg-open";

// Starts `programa` with `argumentos` after its own name, the launcher's environment and, when
// `pasta_trabalho` is not empty, that working folder; a relative `programa` is found from the
// launcher's working folder, never searched for. No shell is involved. The program is
// not waited for and leaves no zombie behind: it is handed over to the system at once. It
// inherits only the standard streams. Error: the system's error text (of a failed start,
// working folder change included).
std::expected<void, std::string> iniciar_programa(const std::filesystem::path& programa,
                                                  const std::vector<std::string>& argumentos,
                                                  const std::filesystem::path& pasta_trabalho = {});

// The file `nome` found through PATH, as the system's program search finds it, except that an
// entry that is not an absolute path (the empty one too) is skipped. Error: the system's error
// text ("No such file or directory (os error 2)" when there is none).
std::expected<std::filesystem::path, std::string> localizar_programa(std::string_view nome);

// Opens `pasta` in the file manager (ABRIDOR_DE_PASTAS with the folder as its only argument).
std::expected<void, std::string> abrir_no_gerenciador_de_arquivos(const std::filesystem::path& pasta);

}  // namespace qv
