#include "patcher/atualizacao/estado_local.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "patcher/base/erro_sistema.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/json/leitor.hpp"
#include "patcher/plataforma/arquivo.hpp"
#include "patcher/plataforma/usuario.hpp"

namespace qv {

namespace {

constexpr std::string_view EXECUTAVEL_PADRAO = "QuorvalineOT.exe";

std::optional<std::string> variavel(const char* nome) {
  if (const char* valor = std::getenv(nome)) return std::string(valor);
  return std::nullopt;
}

bool absoluto(const std::string& caminho) { return !caminho.empty() && caminho.front() == '/'; }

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

std::expected<std::filesystem::path, std::string> resolver_pasta_base(const AmbienteBase& ambiente) {
  // An empty value is taken as it is: the base folder is then relative to the working folder.
  if (ambiente.localappdata) return std::filesystem::path(*ambiente.localappdata) / "Quorvaline";
  if (ambiente.xdg_data_home && absoluto(*ambiente.xdg_data_home))
    return std::filesystem::path(*ambiente.xdg_data_home) / "Quorvaline";
  std::optional<std::string> home = ambiente.home;
  if ((!home || !absoluto(*home)) && ambiente.home_registrada) home = ambiente.home_registrada();
  if (home && absoluto(*home)) return std::filesystem::path(*home) / ".local/share/Quorvaline";

  // No home: the temporary folder is shared by every user, so the name alone proves nothing.
  const std::filesystem::path propria =
      ambiente.temporaria / ("Quorvaline-" + std::to_string(ambiente.usuario));
  auto conferida = garantir_pasta_propria(propria, ambiente.usuario);
  if (conferida) return propria;
  switch (conferida.error().motivo) {
    case MotivoPastaAlheia::nao_criada:
      return std::unexpected("Não consegui criar " + propria.string() + ": " + conferida.error().erro);
    case MotivoPastaAlheia::ilegivel:
      return std::unexpected("Não consegui abrir " + propria.string() + ": " + conferida.error().erro);
    case MotivoPastaAlheia::nao_e_pasta:
      return std::unexpected("Não posso usar " + propria.string() + ": não é uma pasta.");
    case MotivoPastaAlheia::de_outro:
      return std::unexpected("Não posso usar " + propria.string() + ": pertence a outro usuário.");
    case MotivoPastaAlheia::aberta_a_outros:
      return std::unexpected("Não posso usar " + propria.string() + ": outros usuários podem escrever nela.");
    case MotivoPastaAlheia::pai_aberto:
      return std::unexpected("Não posso usar " + propria.string() +
                             ": outros usuários podem trocá-la de lugar.");
  }
  std::abort();
}

std::expected<std::filesystem::path, std::string> pasta_base() {
  const uid_t usuario = ::geteuid();
  AmbienteBase ambiente{
      .localappdata = variavel("LOCALAPPDATA"),
      .xdg_data_home = variavel("XDG_DATA_HOME"),
      .home = variavel("HOME"),
      .home_registrada = [usuario] { return pasta_pessoal_registrada(usuario); },
      .temporaria = {},
      .usuario = usuario,
  };
  if (!ambiente.localappdata) {
    std::error_code erro;
    ambiente.temporaria = std::filesystem::temp_directory_path(erro);
    if (erro) ambiente.temporaria = "/tmp";
  }
  return resolver_pasta_base(ambiente);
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
