#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/atualizacao/manifesto.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {

class Aplicacao;
class Runtime;

// A manifest file to download.
struct ArquivoPendente {
  std::string caminho;  // "/"-separated relative path, already accepted by validar_caminho
  std::string sha256;
  std::uint64_t tamanho = 0;
  std::optional<std::uint64_t> gz;

  bool operator==(const ArquivoPendente&) const = default;
};

// A "verificando" event goes out before every entry whose index is a multiple of this.
inline constexpr std::size_t PASSO_PROGRESSO = 50;
// A file larger than this gets one more "verificando" event just before it is hashed.
inline constexpr std::uint64_t ARQUIVO_GRANDE = 8'388'608;
// The buffer through which a file is read for hashing.
inline constexpr std::size_t BLOCO_LEITURA = 262'144;

// Unix milliseconds of a last-write time given as 100-ns intervals since 1601; 0 for every
// time up to the first millisecond of 1970.
std::uint64_t modificado_ms(std::int64_t intervalos_1601);

// LeitorMetadados::ler for each of `relativos`, in order, with the same results. On a warm
// cache each lookup is a system call of about a microsecond, which dominates a run that
// trusts its records; so the list is cut into slices of at least `fatia_minima` paths (at
// most one per processor, up to four) that the runtime's workers look up at the same time,
// each with its own handles.
inline constexpr std::size_t FATIA_METADADOS = 1024;
std::vector<std::expected<Metadados, std::string>> ler_metadados_de_todos(
    Runtime& runtime, const std::filesystem::path& raiz, std::span<const std::string* const> relativos,
    std::size_t fatia_minima = FATIA_METADADOS);

struct ResultadoVerificacao {
  std::map<std::string, ArquivoLocal> novo;  // files found correct
  std::vector<ArquivoPendente> pendentes;    // every other manifest file, in path order
};

// Compares the client folder with the manifest. Only reads, never fails: whatever goes wrong
// with a file puts it on the pending list. A file whose size, time and expected hash still
// match its record is trusted unhashed, unless `verificar_tudo`. Blocking; the files are hashed
// by up to one of the runtime's workers per core, each with one read buffer, while the events
// and the results are those of one pass in path order.
ResultadoVerificacao verificar_arquivos(std::shared_ptr<Aplicacao> app, std::filesystem::path pasta_cliente,
                                        bool verificar_tudo, std::map<std::string, Entrada> arquivos,
                                        std::map<std::string, ArquivoLocal> registrados);

}  // namespace qv
