#include "patcher/comandos/imediatos.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/atualizacao/manifesto.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/base/utf8.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/plataforma/processos.hpp"

namespace qv {

namespace {

bool arquivo_comum(const std::filesystem::path& caminho) {
  std::error_code erro;
  return std::filesystem::is_regular_file(caminho, erro);
}

// Path bytes as UTF-8 text: every byte that starts no valid sequence becomes U+FFFD, so the
// JSON stays valid.
std::string texto_utf8(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t inicio = i;
    if (decodificar_utf8(bytes, i)) {
      saida.append(bytes.substr(inicio, i - inicio));
    } else {
      saida.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return saida;
}

}  // namespace

InfoLauncher obter_info(const Aplicacao& app) {
  InfoLauncher info;
  info.versao_launcher = app.versao();
  const auto base = pasta_base();
  // A refused base folder holds no client of ours: no folder, nothing installed.
  if (!base) return info;
  EstadoLocal estado = carregar_estado(*base);
  const auto pasta = pasta_cliente(*base);
  info.pasta = texto_utf8(pasta.native());
  // The recorded path is not checked against the path rule here; only jogar runs it.
  info.instalado = !estado.versao.empty() && arquivo_comum(pasta / executavel_ou_padrao(estado));
  info.versao_cliente = std::move(estado.versao);
  return info;
}

std::string escrever_info(const InfoLauncher& info) {
  std::string saida;
  json::Objeto(saida)
      .texto("versao_launcher", info.versao_launcher)
      .texto("pasta", info.pasta)
      .booleano("instalado", info.instalado)
      .texto("versao_cliente", info.versao_cliente)
      .fechar();
  return saida;
}

std::expected<void, std::string> jogar() {
  // A refused base folder reads as no state, whose default executable the path rule passes:
  // its refusal is the first error either way.
  const auto base = pasta_base();
  if (!base) return std::unexpected(base.error());
  const EstadoLocal estado = carregar_estado(*base);
  const std::string executavel = executavel_ou_padrao(estado);
  if (auto valido = validar_caminho(executavel); !valido) return valido;
  const auto pasta = pasta_cliente(*base);
  const std::filesystem::path caminho = pasta / executavel;
  if (estado.versao.empty() || !arquivo_comum(caminho)) {
    return std::unexpected(std::string("O jogo ainda não terminou de instalar."));
  }
  auto iniciado = iniciar_programa(caminho, {}, pasta);
  if (!iniciado) return std::unexpected("Não consegui abrir o jogo: " + iniciado.error());
  return {};
}

std::expected<void, std::string> abrir_pasta() {
  const auto base = pasta_base();
  if (!base) return std::unexpected(base.error());
  const auto pasta = pasta_cliente(*base);
  std::error_code erro;
  std::filesystem::create_directories(pasta, erro);
  if (erro) return std::unexpected(erro_sistema(erro));
  return abrir_no_gerenciador_de_arquivos(pasta);
}

}  // namespace qv
