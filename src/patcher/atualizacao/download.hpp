#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/atualizacao/verificacao.hpp"

namespace qv {

class ProgressoDownload;
class Runtime;
namespace http {
class Cliente;
}

// Files in progress at the same time within one run.
inline constexpr std::size_t DOWNLOADS_SIMULTANEOS = 4;
// Attempts per file.
inline constexpr std::uint32_t MAX_TENTATIVAS = 3;

// What every download of one run shares.
struct ContextoDownload {
  const http::Cliente& cliente;  // the run's client: one pool for every request
  std::string url_base;          // no trailing "/"
  std::filesystem::path pasta_cliente;
  ProgressoDownload& registro;  // baixado and arquivo_atual
  Runtime& runtime;             // runs the slots, and the unpacking on its blocking pool
  // The pause before attempt n+1 is 2 × n of these.
  std::chrono::milliseconds unidade_pausa{1000};
};

using ResultadoDownload = std::expected<std::pair<std::string, ArquivoLocal>, std::string>;

// `caminho` with `sufixo` appended to its last component ("a/mapa.bin" → "a/mapa.bin.qv-part").
std::filesystem::path com_sufixo(const std::filesystem::path& caminho, std::string_view sufixo);

// "{base}/arquivos/{ab}/{sha256}.{gz|bin}".
std::string url_do_arquivo(std::string_view url_base, const ArquivoPendente& pendente);

// Brings one file into the client folder: up to MAX_TENTATIVAS attempts with pauses between
// them, each checked against the manifest and installed by a rename. Blocking. The error is
// final: "Falha ao baixar {}: {}.".
ResultadoDownload baixar_arquivo(const ArquivoPendente& pendente, const ContextoDownload& contexto);

// Downloads the list in its order with at most DOWNLOADS_SIMULTANEOS files in progress; the
// next file starts when one ends. Every file runs to its own end. Results in completion order.
std::vector<ResultadoDownload> baixar_arquivos(const std::vector<ArquivoPendente>& pendentes,
                                               const ContextoDownload& contexto);

}  // namespace qv
