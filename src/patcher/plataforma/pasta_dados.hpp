#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Where this user's applications keep their data: the launcher's base folder and the web
// view's data both lie there, placed by one rule.

// What places them: the environment's values (nullopt: the variable is not set), the home of
// this user's passwd entry, asked for only when HOME gives none, the temporary folder taken
// when TMPDIR gives none, and this user.
struct AmbienteDados {
  std::optional<std::string> localappdata{};
  std::optional<std::string> xdg_data_home{};
  std::optional<std::string> home{};
  std::function<std::optional<std::string>()> home_registrada{};
  std::optional<std::string> tmpdir{};
  std::filesystem::path temporaria_padrao{"/tmp"};
  uid_t usuario = 0;
};

// This process's: its environment as it is now, its effective user and that user's passwd
// entry.
AmbienteDados ambiente_do_processo();

// The folder `nome` among this user's application data. A variable that names a folder
// (LOCALAPPDATA, XDG_DATA_HOME, HOME, TMPDIR) counts only when it holds an absolute path: any
// other value, the empty one too, is ignored as if unset, as the XDG rule says for its own
// variables, since a relative one would put the folder wherever the program was started.
// `nome` in the first of:
// - LOCALAPPDATA;
// - XDG_DATA_HOME;
// - the home's ".local/share": HOME, else the passwd entry's home when absolute;
// - with no home at all, "<nome>-<uid>" in the temporary folder (TMPDIR, else
//   `temporaria_padrao`) instead: a folder that every user may create things in, so it is
//   created with mode 0700 and anything else found there is refused.
// Only that last case touches the disk, and it takes the folder only when no other user can
// move it away or put something else in its place (garantir_pasta_propria). Errors, for the
// last case only; about the folder itself:
// "Não consegui criar {}: {}" (also when a folder on the way cannot be read),
// "Não consegui abrir {}: {}", "Não posso usar {}: não é uma pasta.",
// "Não posso usar {}: pertence a outro usuário.",
// "Não posso usar {}: outros usuários podem escrever nela.";
// about the first folder on the way to it that fails, named in the placeholder:
// "Não posso usar {}: é um link simbólico.", "Não posso usar {}: não é uma pasta.",
// "Não posso usar {}: pertence a outro usuário.",
// "Não posso usar {}: outros usuários podem trocar o que há nela."
std::expected<std::filesystem::path, std::string> resolver_pasta_dados(const AmbienteDados& ambiente,
                                                                       std::string_view nome);

// The temporary folder: TMPDIR when it holds an absolute path, else `temporaria_padrao`.
std::filesystem::path resolver_pasta_temporaria(const AmbienteDados& ambiente);

// The temporary folder, taken only when what this user creates in it cannot be moved away or
// replaced by another user: every folder from "/" down to it, itself included, passes the check
// of the way to the no-home base folder (conferir_caminho). Nothing is created or changed.
// Errors: the system's error text when a folder on the way is missing or cannot be read; about
// the first
// folder that fails, named in the placeholder: "Não posso usar {}: é um link simbólico.",
// "Não posso usar {}: não é uma pasta.", "Não posso usar {}: pertence a outro usuário.",
// "Não posso usar {}: outros usuários podem trocar o que há nela."
std::expected<std::filesystem::path, std::string> resolver_pasta_temporaria_conferida(
    const AmbienteDados& ambiente);
// resolver_pasta_temporaria_conferida with ambiente_do_processo().
std::expected<std::filesystem::path, std::string> pasta_temporaria_conferida();

// resolver_pasta_dados with ambiente_do_processo().
std::expected<std::filesystem::path, std::string> pasta_dados(std::string_view nome);

}  // namespace qv
