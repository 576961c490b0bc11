#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "patcher/plataforma/pasta_dados.hpp"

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

// The base folder: resolver_pasta_dados's folder "Quorvaline", with its errors.
std::expected<std::filesystem::path, std::string> resolver_pasta_base(const AmbienteDados& ambiente);

// resolver_pasta_base with ambiente_do_processo(), read anew on every call. A command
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
