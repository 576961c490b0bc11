#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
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

std::filesystem::path pasta_base();
std::filesystem::path pasta_cliente();
std::filesystem::path caminho_estado();
// The recorded executable, or "QuorvalineOT.exe" when none is recorded.
std::string executavel_ou_padrao(const EstadoLocal& estado);
// Never fails: anything unreadable gives the empty state.
EstadoLocal carregar_estado();
// Error: "Não consegui salvar o estado: {}".
// Writes "estado.json.tmp" beside the state file, then renames it over "estado.json";
// creates no folder.
std::expected<void, std::string> salvar_estado(const EstadoLocal& estado);

// The compact JSON text that salvar_estado writes: keys in field order, paths in byte order.
std::string escrever_estado(const EstadoLocal& estado);
// Reads the bytes of a state file; the error is the reader's message (never shown: the
// caller takes it as the empty state).
std::expected<EstadoLocal, std::string> ler_estado(std::string_view bytes);

}  // namespace qv
