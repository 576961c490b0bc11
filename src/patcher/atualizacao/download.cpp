#include "patcher/atualizacao/download.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "patcher/aplicacao/runtime.hpp"
#include "patcher/atualizacao/descompactar.hpp"
#include "patcher/atualizacao/manifesto.hpp"
#include "patcher/atualizacao/progresso.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/plataforma/arquivo.hpp"
#include "patcher/rede/cliente_http.hpp"

namespace qv {

namespace {

// Body pieces are gathered before they reach the download file, to spare system calls.
constexpr std::size_t BUFFER_DOWNLOAD = 64 * 1024;

constexpr const char* TEXTO_NAO_CONFERE = "o arquivo baixado não confere com o manifesto";

// Receives the body into the download file. A plain file's bytes feed `hash` as they arrive;
// `contado` holds the body bytes this attempt added to `baixado`, so a failure can take them
// back. The metadata is the download file's, as its descriptor gave them once written whole.
std::expected<Metadados, std::string> receber(const ArquivoPendente& pendente,
                                              const ContextoDownload& contexto,
                                              const std::filesystem::path& download, Sha256& hash,
                                              std::uint64_t& contado) {
  // The body on the wire: the compressed object, or the file itself.
  const std::uint64_t esperado = pendente.gz ? *pendente.gz : pendente.tamanho;
  long status = 0;
  std::optional<ArquivoEscrita> arquivo;
  std::optional<std::string> falha;
  http::Pedido pedido{
      .url = url_do_arquivo(contexto.url_base, pendente),
      .cabecalhos = {},
      .ao_receber_cabeca =
          [&](const http::Cabeca& cabeca) {
            status = cabeca.status;
            if (!cabeca.sucesso()) return false;
            auto criado = ArquivoEscrita::criar_novo(download, BUFFER_DOWNLOAD);
            if (!criado) {
              falha = criado.error();
              return false;
            }
            arquivo.emplace(std::move(*criado));
            return true;
          },
      .ao_receber_pedaco =
          [&](std::string_view pedaco) {
            // Only a plain file is checked by its running hash; a compressed one is hashed unpacked.
            if (!pendente.gz) hash.atualizar(pedaco);
            if (auto escrito = arquivo->escrever(pedaco.data(), pedaco.size()); !escrito) {
              falha = escrito.error();
              return false;
            }
            contado += pedaco.size();
            contexto.registro.baixado.fetch_add(pedaco.size());
            // A body longer than announced cannot match: stop before it fills the disk.
            return contado <= esperado;
          },
  };
  auto resposta = contexto.cliente.get(pedido);
  if (!resposta) return std::unexpected(resposta.error().texto());
  if (status < 200 || status > 299) return std::unexpected("HTTP " + http::status_com_frase(status));
  if (falha) return std::unexpected(*falha);
  return arquivo->concluir();
}

// A file whose content matched the manifest, ready to take the destination's name.
struct Conferido {
  std::filesystem::path fonte;
  Metadados gravado;  // as the descriptor that wrote `fonte` gave them
};

// Checks what `receber` wrote: a compressed body by its length and then by its unpacked
// content, which goes to the part file; a plain one by its running hash and length.
std::expected<Conferido, std::string> conferir(
    const ArquivoPendente& pendente, const ContextoDownload& contexto, const std::filesystem::path& destino,
    const std::filesystem::path& download, const Metadados& gravado, Sha256& hash, std::uint64_t contado) {
  if (!pendente.gz) {
    if (hash.hex_final() != pendente.sha256 || contado != pendente.tamanho)
      return std::unexpected(std::string(TEXTO_NAO_CONFERE));
    return Conferido{download, gravado};
  }
  if (contado != *pendente.gz) return std::unexpected(std::string("download incompleto"));
  auto parte = com_sufixo(destino, SUFIXO_PARTE);
  auto job = contexto.runtime
                 .bloqueante([download, parte, limite = pendente.tamanho] {
                   return descompactar_e_conferir(download, parte, limite);
                 })
                 .esperar();
  if (!job) return std::unexpected(job.error());
  if (!*job) return std::unexpected("arquivo compactado inválido (" + job->error() + ")");
  remover_sem_erro(download);
  if ((*job)->sha256 != pendente.sha256 || (*job)->tamanho != pendente.tamanho) {
    return std::unexpected(std::string(TEXTO_NAO_CONFERE));
  }
  return Conferido{std::move(parte), (*job)->gravado};
}

// Renames the checked file over the destination. The record takes the size and time that the
// writing descriptor gave: a later look at the path could meet whatever took its place since.
std::expected<ArquivoLocal, std::string> instalar(const ArquivoPendente& pendente, const Conferido& conferido,
                                                  const std::filesystem::path& destino) {
  // The rename is the only moment the destination changes, and it is atomic: the file holds
  // either its old or its new complete content, whenever the launcher stops.
  if (std::rename(conferido.fonte.c_str(), destino.c_str()) != 0) {
    std::string erro = erro_sistema_atual();
    remover_sem_erro(conferido.fonte);
    return std::unexpected("não consegui trocar o arquivo (" + erro + "). Feche o jogo e tente de novo");
  }
  return ArquivoLocal{pendente.sha256, conferido.gravado.tamanho,
                      modificado_ms(conferido.gravado.intervalos_1601)};
}

// One attempt: receive, check, install.
std::expected<ArquivoLocal, std::string> tentar(const ArquivoPendente& pendente,
                                                const ContextoDownload& contexto, std::uint64_t& contado) {
  contexto.registro.definir_arquivo_atual(pendente.caminho);
  const auto destino = contexto.pasta_cliente / pendente.caminho;
  if (destino.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(destino.parent_path(), ec);
    if (ec) return std::unexpected("Não consegui criar a pasta: " + erro_sistema(ec));
  }
  const auto download = com_sufixo(destino, SUFIXO_DOWNLOAD);
  Sha256 hash;
  auto recebido = receber(pendente, contexto, download, hash, contado);
  if (!recebido) return std::unexpected(recebido.error());
  auto conferido = conferir(pendente, contexto, destino, download, *recebido, hash, contado);
  if (!conferido) return std::unexpected(conferido.error());
  return instalar(pendente, *conferido, destino);
}

}  // namespace

std::filesystem::path com_sufixo(const std::filesystem::path& caminho, std::string_view sufixo) {
  std::filesystem::path resultado = caminho;
  resultado += sufixo;
  return resultado;
}

std::string url_do_arquivo(std::string_view url_base, const ArquivoPendente& pendente) {
  std::string url(url_base);
  url += "/arquivos/";
  url += pendente.sha256.substr(0, 2);
  url += '/';
  url += pendente.sha256;
  url += pendente.gz ? ".gz" : ".bin";
  return url;
}

ResultadoDownload baixar_arquivo(const ArquivoPendente& pendente, const ContextoDownload& contexto) {
  std::string ultimo_erro;
  for (std::uint32_t tentativa = 0; tentativa < MAX_TENTATIVAS; ++tentativa) {
    if (tentativa > 0) std::this_thread::sleep_for(2 * tentativa * contexto.unidade_pausa);
    std::uint64_t contado = 0;
    auto resultado = tentar(pendente, contexto, contado);
    if (resultado) return std::pair{pendente.caminho, std::move(*resultado)};
    contexto.registro.baixado.fetch_sub(contado);
    ultimo_erro = std::move(resultado.error());
  }
  const auto destino = contexto.pasta_cliente / pendente.caminho;
  remover_sem_erro(com_sufixo(destino, SUFIXO_DOWNLOAD));
  remover_sem_erro(com_sufixo(destino, SUFIXO_PARTE));
  return std::unexpected("Falha ao baixar " + pendente.caminho + ": " + ultimo_erro + ".");
}

std::vector<ResultadoDownload> baixar_arquivos(const std::vector<ArquivoPendente>& pendentes,
                                               const ContextoDownload& contexto) {
  std::mutex mutex;  // guards resultados
  std::vector<ResultadoDownload> resultados;
  resultados.reserve(pendentes.size());
  // Each slot takes the next file of the list as soon as its own file has ended, pauses
  // included, so at most DOWNLOADS_SIMULTANEOS files are ever in progress.
  contexto.runtime.repartir(DOWNLOADS_SIMULTANEOS, pendentes.size(), [&](std::size_t indice) {
    auto resultado = baixar_arquivo(pendentes[indice], contexto);
    std::lock_guard trava(mutex);
    resultados.push_back(std::move(resultado));
  });
  return resultados;
}

}  // namespace qv
