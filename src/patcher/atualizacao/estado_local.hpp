#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// One recorded file of the local state.
struct ArquivoLocal {
  std::string sha256;
  std::uint64_t tamanho = 0;
  std::uint64_t modificado = 0;  // last-write time in Unix milliseconds, 0 up to 1970
};

// The local state file "estado.json".
struct EstadoLocal {
  std::string versao;
  std::string executavel;
  std::map<std::string, ArquivoLocal> arquivos;
};

// What places the base folder: the environment's values (nullopt: the variable is not set),
// the home of this user's passwd entry, asked for only when HOME gives none, the system's
// temporary folder and this user.
struct AmbienteBase {
  std::optional<std::string> localappdata{};
  std::optional<std::string> xdg_data_home{};
  std::optional<std::string> home{};
  std::function<std::optional<std::string>()> home_registrada{};
  std::filesystem::path temporaria{};
  uid_t usuario = 0;
};

// The base folder, "Quorvaline" in the first of:
// - LOCALAPPDATA when set, taken as it is (empty: relative to the working folder);
// - XDG_DATA_HOME when it holds an absolute path;
// - the home's ".local/share": HOME when it holds an absolute path (a relative or empty HOME
//   is ignored, as the XDG rule ignores a relative XDG_DATA_HOME), else the passwd entry's home
//   when absolute;
// - with no home at all, "Quorvaline-<uid>" in the temporary folder instead: a folder that
//   every user may create things in, so it is created with mode 0700 and anything else found
//   there is refused.
// Only that last case touches the disk. Errors, for the last case only:
// "Não posso usar {}: não é uma pasta.", "Não posso usar {}: pertence a outro usuário.",
// "Não posso usar {}: outros usuários podem escrever nela.",
// "Não posso usar {}: outros usuários podem trocá-la de lugar.", "Não consegui criar {}: {}",
// "Não consegui abrir {}: {}".
std::expected<std::filesystem::path, std::string> resolver_pasta_base(const AmbienteBase& ambiente);

// resolver_pasta_base with this process's environment, read anew on every call. A command
// resolves it once, where it starts, and takes every path it uses from that one value: the
// environment, or what lies in the temporary folder, may change while it runs, and one
// command's files must not end up split across two folders.
std::expected<std::filesystem::path, std::string> pasta_base();
// The base folder `base` joined with "cliente" or "estado.json".
std::filesystem::path pasta_cliente(const std::filesystem::path& base);
std::filesystem::path caminho_estado(const std::filesystem::path& base);
// The recorded executable, or "QuorvalineOT.exe" when none is recorded.
std::string executavel_ou_padrao(const EstadoLocal& estado);
// The state in the base folder `base`. Never fails: anything unreadable gives the empty state.
EstadoLocal carregar_estado(const std::filesystem::path& base);
// Error: "Não consegui salvar o estado: {}", with the system's text. Writes "estado.json.tmp"
// in the base folder `base`, then renames it over "estado.json"; creates no folder.
std::expected<void, std::string> salvar_estado(const std::filesystem::path& base, const EstadoLocal& estado);

// The compact JSON text that salvar_estado writes: keys in field order, paths in byte order.
std::string escrever_estado(const EstadoLocal& estado);
// Reads the bytes of a state file; the error is the reader's message (never shown: the
// caller takes it as the empty state).
std::expected<EstadoLocal, std::string> ler_estado(std::string_view bytes);

}  // namespace qv
