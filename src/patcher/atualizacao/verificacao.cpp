#include "patcher/atualizacao/verificacao.hpp"

#include <algorithm>
#include <expected>
#include <thread>
#include <vector>

#include "patcher/atualizacao/progresso.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {

namespace {

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t INTERVALOS_ATE_1970 = 116'444'736'000'000'000;

// SHA-256 of the whole file, read through `buffer`.
std::expected<std::string, std::string> hash_do_arquivo(const std::filesystem::path& caminho,
                                                        std::vector<char>& buffer) {
  auto arquivo = ArquivoLeitura::abrir(caminho);
  if (!arquivo) return std::unexpected(arquivo.error());
  Sha256 hash;
  for (;;) {
    auto n = arquivo->ler(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hash.atualizar(buffer.data(), *n);
  }
  return hash.hex_final();
}

}  // namespace

std::vector<std::expected<Metadados, std::string>> ler_metadados_de_todos(
    Runtime& runtime, const std::filesystem::path& raiz, std::span<const std::string* const> relativos,
    std::size_t fatia_minima) {
  constexpr std::size_t MAXIMO_FATIAS = 4;
  const std::size_t n = relativos.size();
  const std::size_t processadores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t fatias = std::clamp<std::size_t>(n / std::max<std::size_t>(fatia_minima, 1), 1,
                                                     std::min(MAXIMO_FATIAS, processadores));
  std::vector<std::expected<Metadados, std::string>> resultados(n);
  // Each slice writes only its own elements of `resultados`.
  runtime.repartir(fatias, fatias, [&](std::size_t k) {
    LeitorMetadados leitor(raiz);
    for (std::size_t i = n * k / fatias; i < n * (k + 1) / fatias; ++i)
      resultados[i] = leitor.ler(*relativos[i]);
  });
  return resultados;
}

std::uint64_t modificado_ms(std::int64_t intervalos_1601) {
  if (intervalos_1601 < INTERVALOS_ATE_1970) return 0;
  return static_cast<std::uint64_t>(intervalos_1601 - INTERVALOS_ATE_1970) / 10'000;
}

ResultadoVerificacao verificar_arquivos(std::shared_ptr<Aplicacao> app, std::filesystem::path pasta_cliente,
                                        bool verificar_tudo, std::map<std::string, Entrada> arquivos,
                                        std::map<std::string, ArquivoLocal> registrados) {
  ResultadoVerificacao resultado;
  const bool confiar = !verificar_tudo && !registrados.empty();
  const std::uint64_t total = arquivos.size();
  std::vector<char> buffer;
  auto avisar = [&](std::uint64_t indice, const std::string& caminho) {
    emitir_progresso(*app, Progresso{"verificando", indice, total, caminho, 0});
  };

  std::vector<const std::string*> caminhos;
  caminhos.reserve(arquivos.size());
  for (const auto& [caminho, entrada] : arquivos) caminhos.push_back(&caminho);
  auto metadados = ler_metadados_de_todos(app->runtime(), pasta_cliente, caminhos);
  // The records become the new map in place: both maps are in path order, so one forward
  // walk meets every record; the ones for files found correct stay (a trusted record already
  // holds exactly what the new map needs), every other one is erased on the way.
  auto registro = registrados.begin();
  std::uint64_t indice = 0;
  // The job owns its copy of the manifest: each entry's hash moves into the one output that
  // takes it.
  for (auto& [caminho, entrada] : arquivos) {
    const std::uint64_t i = indice++;
    if (i % PASSO_PROGRESSO == 0) avisar(i, caminho);
    while (registro != registrados.end() && registro->first < caminho) registro = registrados.erase(registro);
    const bool registrado = registro != registrados.end() && registro->first == caminho;
    auto pendente = [&] {
      if (registrado) registro = registrados.erase(registro);
      resultado.pendentes.push_back(
          ArquivoPendente{caminho, std::move(entrada.sha256), entrada.tamanho, entrada.gz});
    };
    auto correto = [&](std::uint64_t tamanho, std::uint64_t modificado) {
      ArquivoLocal arquivo{std::move(entrada.sha256), tamanho, modificado};
      if (registrado) {
        registro->second = std::move(arquivo);
        ++registro;
      } else {
        registrados.emplace_hint(registro, caminho, std::move(arquivo));
      }
    };

    const auto& meta = metadados[i];
    if (!meta || !meta->regular || meta->tamanho != entrada.tamanho) {
      pendente();
      continue;
    }
    const std::uint64_t modificado = modificado_ms(meta->intervalos_1601);
    if (confiar && registrado && registro->second.tamanho == meta->tamanho &&
        registro->second.modificado == modificado && registro->second.sha256 == entrada.sha256) {
      ++registro;
      continue;
    }
    if (meta->tamanho > ARQUIVO_GRANDE) avisar(i, caminho);
    // One buffer for the whole pass, allocated at the first file that is read.
    if (buffer.empty()) buffer.resize(BLOCO_LEITURA);
    auto hash = hash_do_arquivo(pasta_cliente / caminho, buffer);
    if (hash && *hash == entrada.sha256) {
      correto(meta->tamanho, modificado);
    } else {
      pendente();
    }
  }
  registrados.erase(registro, registrados.end());
  resultado.novo = std::move(registrados);
  return resultado;
}

}  // namespace qv
