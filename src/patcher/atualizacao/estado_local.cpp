#include "patcher/atualizacao/estado_local.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "configuracao_build.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/json/leitor.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {

namespace {

constexpr std::string_view EXECUTAVEL_PADRAO = "QuorvalineOT.exe";

json::Resultado<ArquivoLocal> ler_arquivo_local(json::Leitor& leitor) {
  ArquivoLocal arquivo;
  const json::Campo campos[] = {
      json::campo_texto("sha256", true, arquivo.sha256),
      json::campo_u64("tamanho", true, arquivo.tamanho),
      json::campo_u64("modificado", true, arquivo.modificado),
  };
  if (auto r = json::ler_registro(leitor, "struct ArquivoLocal", campos); !r)
    return std::unexpected(r.error());
  return arquivo;
}

// Far above any real state (about 150 bytes per file: over 400,000 files) and still read in a
// moment: `info` reads the state on the window's thread, so a file in its place that never
// ends (a device, say) must not hold it.
constexpr std::uint64_t LIMITE_ESTADO = 64 * 1024 * 1024;

std::expected<std::string, std::string> ler_tudo(const std::filesystem::path& caminho) {
  // The state file is our own: a link in its place is not followed.
  auto arquivo = ArquivoLeitura::abrir(caminho, false);
  if (!arquivo) return std::unexpected(arquivo.error());
  if (arquivo->tamanho() > LIMITE_ESTADO) return std::unexpected(erro_sistema(EFBIG));
  std::string bytes;
  // The size now is only a hint (the file may still change), taken to read without regrowing;
  // room for one more block, as every read asks for a whole one.
  constexpr std::size_t BLOCO = 64 * 1024;
  bytes.reserve(arquivo->tamanho() + BLOCO);
  for (;;) {
    const std::size_t antes = bytes.size();
    bytes.resize(antes + BLOCO);
    auto n = arquivo->ler(bytes.data() + antes, BLOCO);
    if (!n) return std::unexpected(n.error());
    bytes.resize(antes + *n);
    if (*n == 0) return bytes;
    // A file that grew past the bound while being read.
    if (bytes.size() > LIMITE_ESTADO) return std::unexpected(erro_sistema(EFBIG));
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolver_pasta_base(const AmbienteDados& ambiente) {
  // The base folder is named after the product among the user's application data.
  return resolver_pasta_dados(ambiente, config::PRODUTO);
}

std::expected<std::filesystem::path, std::string> pasta_base() {
  return resolver_pasta_base(ambiente_do_processo());
}

std::filesystem::path pasta_cliente(const std::filesystem::path& base) { return base / "cliente"; }

std::filesystem::path caminho_estado(const std::filesystem::path& base) { return base / "estado.json"; }

std::string executavel_ou_padrao(const EstadoLocal& estado) {
  return estado.executavel.empty() ? std::string(EXECUTAVEL_PADRAO) : estado.executavel;
}

std::expected<EstadoLocal, std::string> ler_estado(std::string_view bytes) {
  EstadoLocal estado;
  json::Leitor leitor(bytes);
  // Every field may be missing (object form) or left off the end (array form).
  const json::Campo campos[] = {
      json::campo_texto("versao", false, estado.versao),
      json::campo_texto("executavel", false, estado.executavel),
      json::campo_mapa("arquivos", false, estado.arquivos, ler_arquivo_local),
  };
  if (auto r = json::ler_registro(leitor, "struct EstadoLocal", campos); !r)
    return std::unexpected(r.error());
  if (auto r = leitor.fim(); !r) return std::unexpected(r.error());
  return estado;
}

EstadoLocal carregar_estado(const std::filesystem::path& base) {
  try {
    auto bytes = ler_tudo(caminho_estado(base));
    if (!bytes) return {};
    auto estado = ler_estado(*bytes);
    if (!estado) return {};
    return std::move(*estado);
  } catch (const std::bad_alloc&) {
    return {};  // a state too large for memory is unreadable like any other
  }
}

std::string escrever_estado(const EstadoLocal& estado) {
  // Enough for the usual state in one allocation: a record adds its path, its hash and ~60 bytes.
  std::size_t estimativa = 128 + estado.versao.size() + estado.executavel.size();
  for (const auto& [caminho, arquivo] : estado.arquivos)
    estimativa += caminho.size() + arquivo.sha256.size() + 64;
  std::string saida;
  saida.reserve(estimativa);
  json::Objeto documento(saida);
  documento.texto("versao", estado.versao).texto("executavel", estado.executavel);
  json::Objeto arquivos(documento.chave("arquivos"));
  for (const auto& [caminho, arquivo] : estado.arquivos) {
    json::Objeto(arquivos.chave(caminho))
        .texto("sha256", arquivo.sha256)
        .numero("tamanho", arquivo.tamanho)
        .numero("modificado", arquivo.modificado)
        .fechar();
  }
  arquivos.fechar();
  documento.fechar();
  return saida;
}

std::expected<void, std::string> salvar_estado(const std::filesystem::path& base, const EstadoLocal& estado) {
  auto falha = [](const std::string& erro) {
    return std::unexpected("Não consegui salvar o estado: " + erro);
  };
  const std::string texto = escrever_estado(estado);
  const std::filesystem::path destino = caminho_estado(base);
  std::filesystem::path temporario = destino;
  temporario.replace_extension("json.tmp");

  // The text reaches the state file's name only through the rename, so a reader sees the
  // old state or the new one, never a part.
  auto arquivo = ArquivoEscrita::criar_novo(temporario, 0);
  if (!arquivo) return falha(arquivo.error());
  if (auto r = arquivo->escrever(texto.data(), texto.size()); !r) return falha(r.error());
  if (auto r = arquivo->concluir(); !r) return falha(r.error());
  if (std::rename(temporario.c_str(), destino.c_str()) != 0) return falha(erro_sistema_atual());
  return {};
}

}  // namespace qv
