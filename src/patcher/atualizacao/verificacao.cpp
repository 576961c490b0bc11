#include "patcher/atualizacao/verificacao.hpp"

#include <algorithm>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/aplicacao/runtime.hpp"
#include "patcher/atualizacao/progresso.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {

namespace {

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t INTERVALOS_ATE_1970 = 116'444'736'000'000'000;

// SHA-256 of the whole file, read through `buffer`.
std::expected<std::string, std::string> hash_do_arquivo(const std::filesystem::path& caminho,
                                                        std::span<char> buffer) {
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

// What the pass does with one manifest entry, decided from its metadata and record alone.
enum class Exame : unsigned char { pendente, confiavel, hashear };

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

namespace {

using Item = const std::pair<const std::string, Entrada>*;

// Each entry's exam, and the entries to hash in manifest order.
struct Plano {
  std::vector<Exame> exames;
  std::vector<std::size_t> a_hashear;
};

// Decides each entry's exam from its metadata and record alone.
Plano planejar(std::span<const Item> itens, std::span<const std::expected<Metadados, std::string>> metadados,
               const std::map<std::string, ArquivoLocal>& registrados, bool confiar) {
  Plano plano{std::vector<Exame>(itens.size(), Exame::pendente), {}};
  auto registro = registrados.cbegin();
  for (std::size_t i = 0; i < itens.size(); ++i) {
    const auto& [caminho, entrada] = *itens[i];
    const auto& meta = metadados[i];
    if (!meta || !meta->regular || meta->tamanho != entrada.tamanho) continue;
    if (confiar) {
      while (registro != registrados.cend() && registro->first < caminho) ++registro;
      if (registro != registrados.cend() && registro->first == caminho &&
          registro->second.tamanho == meta->tamanho &&
          registro->second.modificado == modificado_ms(meta->intervalos_1601) &&
          registro->second.sha256 == entrada.sha256) {
        plano.exames[i] = Exame::confiavel;
        continue;
      }
    }
    plano.exames[i] = Exame::hashear;
    plano.a_hashear.push_back(i);
  }
  return plano;
}

// Hashes the planned files and tells, per entry, whether its content matches. The files are
// hashed on several cores at once, yet the events go out exactly as one pass in manifest order
// sends them: before a file is hashed, every event due up to and including its own is sent,
// under the lock, by whichever worker gets there first.
std::vector<unsigned char> hashear(Aplicacao& app, const std::filesystem::path& pasta_cliente,
                                   std::span<const Item> itens, std::span<const Exame> exames,
                                   std::span<const std::size_t> a_hashear) {
  const std::uint64_t total = itens.size();
  std::vector<unsigned char> confere(itens.size(), 0);  // each element written by one worker
  std::mutex mutex;                                     // guards avisados and livres
  std::size_t avisados = 0;                             // entries whose events have gone out
  // Read buffers not in use. There are never more than workers, so the memory stays bounded
  // however large the files are.
  std::vector<std::unique_ptr<char[]>> livres;
  auto avisar = [&](std::uint64_t indice, const std::string& caminho) {
    emitir_progresso(app, Progresso{"verificando", indice, total, caminho, 0});
  };
  auto avisar_ate = [&](std::size_t fim) {
    for (; avisados < fim; ++avisados) {
      const auto& [caminho, entrada] = *itens[avisados];
      if (avisados % PASSO_PROGRESSO == 0) avisar(avisados, caminho);
      if (exames[avisados] == Exame::hashear && entrada.tamanho > ARQUIVO_GRANDE) avisar(avisados, caminho);
    }
  };
  const std::size_t nucleos = std::max(1u, std::thread::hardware_concurrency());
  app.runtime().repartir(nucleos, a_hashear.size(), [&](std::size_t k) {
    const std::size_t i = a_hashear[k];
    std::unique_ptr<char[]> buffer;
    {
      std::lock_guard trava(mutex);
      avisar_ate(i + 1);
      if (!livres.empty()) {
        buffer = std::move(livres.back());
        livres.pop_back();
      }
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(BLOCO_LEITURA);
    const auto& [caminho, entrada] = *itens[i];
    auto hash = hash_do_arquivo(pasta_cliente / caminho, std::span(buffer.get(), BLOCO_LEITURA));
    confere[i] = hash && *hash == entrada.sha256;
    std::lock_guard trava(mutex);
    livres.push_back(std::move(buffer));
  });
  avisar_ate(itens.size());
  return confere;
}

// The records become the new map in place: both maps are in path order, so one forward walk
// meets every record; the ones for files found correct stay (a trusted record already holds
// exactly what the new map needs), every other one is erased on the way. The job owns its copy
// of the manifest: each entry's hash moves into the one output that takes it.
ResultadoVerificacao dobrar(std::map<std::string, Entrada>& arquivos,
                            std::map<std::string, ArquivoLocal> registrados,
                            std::span<const std::expected<Metadados, std::string>> metadados,
                            std::span<const Exame> exames, std::span<const unsigned char> confere) {
  ResultadoVerificacao resultado;
  auto registro = registrados.begin();
  std::size_t i = 0;
  for (auto& [caminho, entrada] : arquivos) {
    const Exame exame = exames[i];
    const bool certo = exame == Exame::hashear && confere[i];
    const auto& meta = metadados[i++];
    while (registro != registrados.end() && registro->first < caminho) registro = registrados.erase(registro);
    const bool registrado = registro != registrados.end() && registro->first == caminho;
    if (exame == Exame::confiavel) {
      ++registro;
    } else if (certo) {
      ArquivoLocal arquivo{std::move(entrada.sha256), meta->tamanho, modificado_ms(meta->intervalos_1601)};
      if (registrado) {
        registro->second = std::move(arquivo);
        ++registro;
      } else {
        registrados.emplace_hint(registro, caminho, std::move(arquivo));
      }
    } else {
      if (registrado) registro = registrados.erase(registro);
      resultado.pendentes.push_back(
          ArquivoPendente{caminho, std::move(entrada.sha256), entrada.tamanho, entrada.gz});
    }
  }
  registrados.erase(registro, registrados.end());
  resultado.novo = std::move(registrados);
  return resultado;
}

}  // namespace

ResultadoVerificacao verificar_arquivos(std::shared_ptr<Aplicacao> app, std::filesystem::path pasta_cliente,
                                        bool verificar_tudo, std::map<std::string, Entrada> arquivos,
                                        std::map<std::string, ArquivoLocal> registrados) {
  const bool confiar = !verificar_tudo && !registrados.empty();
  std::vector<Item> itens;
  std::vector<const std::string*> caminhos;
  itens.reserve(arquivos.size());
  caminhos.reserve(arquivos.size());
  for (const auto& item : arquivos) {
    itens.push_back(&item);
    caminhos.push_back(&item.first);
  }
  const auto metadados = ler_metadados_de_todos(app->runtime(), pasta_cliente, caminhos);
  const auto plano = planejar(itens, metadados, registrados, confiar);
  const auto confere = hashear(*app, pasta_cliente, itens, plano.exames, plano.a_hashear);
  return dobrar(arquivos, std::move(registrados), metadados, plano.exames, confere);
}

}  // namespace qv
