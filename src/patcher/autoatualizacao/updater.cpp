#include "patcher/autoatualizacao/updater.hpp"

#include <algorithm>
#include <cstdlib>

#include "configuracao_build.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/autoatualizacao/feed.hpp"
#include "patcher/autoatualizacao/instalador.hpp"
#include "patcher/autoatualizacao/minisign.hpp"
#include "patcher/json/leitor.hpp"

namespace qv {

namespace {

constexpr std::string_view AGENTE_UPDATER = "QuorvalineUpdater/1.0";

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool tem_cabecalho(const http::Cabecalhos& cabecalhos, std::string_view nome) {
  return std::any_of(cabecalhos.begin(), cabecalhos.end(),
                     [&](const auto& c) { return iguais_sem_caixa(c.first, nome); });
}

http::Cabecalhos com_accept(http::Cabecalhos cabecalhos, std::string_view tipo) {
  if (!tem_cabecalho(cabecalhos, "Accept")) cabecalhos.emplace_back("Accept", tipo);
  return cabecalhos;
}

// Only a "+" before a build part can change a version text here.
std::string codificar_versao(std::string_view versao) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string saida;
  for (char c : versao) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '+') {
      saida += '%';
      saida += HEX[u >> 4];
      saida += HEX[u & 0xF];
    } else {
      saida += c;
    }
  }
  return saida;
}

void substituir(std::string& texto, std::string_view de, std::string_view para) {
  for (std::size_t p = texto.find(de); p != std::string::npos; p = texto.find(de, p + para.size())) {
    texto.replace(p, de.size(), para);
  }
}

}  // namespace

std::string format_updater_error(const ErroUpdater& erro) {
  return erro.entre_acentos ? "`" + erro.mensagem + "`" : erro.mensagem;
}

std::expected<void, std::string> validar_configuracao_updater(const ConfiguracaoUpdater& configuracao) {
  if (configuracao.transporte_inseguro) return {};
  for (const auto& endpoint : configuracao.endpoints) {
    // The scheme is compared without regard to case, as URL schemes are.
    const std::string_view esquema = std::string_view(endpoint).substr(0, endpoint.find(':'));
    if (esquema.size() == endpoint.size() || !iguais_sem_caixa(esquema, "https")) {
      return std::unexpected("the update feed address `" + endpoint +
                             "` does not use https; set dangerousInsecureTransportProtocol to allow it");
    }
  }
  return {};
}

std::expected<Updater, ErroUpdater> updater_build(const ConfiguracaoUpdater& configuracao,
                                                  const Aplicacao& app, std::function<void()> gancho_saida) {
  if (auto valida = validar_configuracao_updater(configuracao); !valida)
    return std::unexpected(ErroUpdater{valida.error()});
  auto versao = analisar_versao(app.versao());
  if (!versao) return std::unexpected(ErroUpdater{versao.error()});
  auto executavel = app.caminho_executavel();
  if (!executavel) return std::unexpected(ErroUpdater{executavel.error()});
  Updater u;
  u.configuracao = configuracao;
  u.versao_atual = std::move(*versao);
  u.produto = app.nome_produto();
  u.argumentos = app.argumentos_lancamento();
  u.executavel = std::move(*executavel);
  if (!config::UPDATER_TIPO_INSTALADOR.empty())
    u.tipo_instalador = std::string(config::UPDATER_TIPO_INSTALADOR);
  u.alvo = std::string(config::UPDATER_ALVO);
  u.arquitetura = std::string(config::UPDATER_ARQUITETURA);
  u.gancho_saida = std::move(gancho_saida);
  if (configuracao.permitir_rebaixamento) {
    u.comparador = [](const VersaoSemantica& atual, const VersaoSemantica& oferecida) {
      return atual != oferecida;
    };
  }
  // A silent server must not hold the self-update, and the client update waiting on it, for
  // ever: both requests get the limits of an update run.
  u.opcoes_http = opcoes_cliente_execucao();
  u.opcoes_http.agente_usuario = std::string(AGENTE_UPDATER);
  return u;
}

std::string preencher_endereco(std::string_view modelo, const Updater& updater) {
  const std::string tipo = updater.tipo_instalador.value_or("unknown");
  const std::pair<std::string_view, std::string> valores[] = {
      {"current_version", codificar_versao(updater.versao_atual.texto())},
      {"target", updater.alvo},
      {"arch", updater.arquitetura},
      {"bundle_type", tipo},
  };
  std::string texto(modelo);
  for (const auto& [nome, valor] : valores) {
    substituir(texto, "{{" + std::string(nome) + "}}", valor);
    substituir(texto, "%7B%7B" + std::string(nome) + "%7D%7D", valor);
  }
  return texto;
}

std::optional<std::uint64_t> comprimento_anunciado(const std::optional<std::string>& valor) {
  if (!valor) return std::nullopt;
  std::string_view t = *valor;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return (c > 0x20 && c < 0x7F) || c == '\t'; })) {
    return std::nullopt;
  }
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::expected<std::optional<Atualizacao>, ErroUpdater> updater_check(const Updater& updater) {
  const auto cabecalhos = com_accept(updater.cabecalhos, "application/json");
  std::optional<ErroUpdater> lembrado;
  std::optional<FeedUpdater> feed;
  std::string documento;
  for (const auto& endpoint : updater.configuracao.endpoints) {
    const std::string url = preencher_endereco(endpoint, updater);
    if (auto valida = validar_url_absoluta(url); !valida) return std::unexpected(ErroUpdater{valida.error()});
    auto cliente = http::Cliente::construir(updater.opcoes_http);
    if (!cliente) return std::unexpected(ErroUpdater{cliente.error().texto()});
    // The feed is one small document from the configured server; it is held whole, as the
    // reader needs it, with no bound of its own.
    std::string corpo;
    auto resposta = cliente->get(
        {.url = url,
         .cabecalhos = cabecalhos,
         .ao_receber_cabeca = [](const http::Cabeca& c) { return c.sucesso() && c.status != 204; },
         .ao_receber_pedaco =
             [&](std::string_view p) {
               corpo += p;
               return true;
             }});
    if (!resposta) {
      if (resposta.error().antes_da_cabeca()) {
        lembrado = ErroUpdater{resposta.error().texto()};
        continue;
      }
      return std::unexpected(ErroUpdater{resposta.error().texto()});
    }
    const long status = resposta->cabeca.status;
    if (status == 204) return std::nullopt;
    if (!resposta->cabeca.sucesso()) continue;
    json::Leitor sintaxe(corpo);
    if (auto r = sintaxe.pular(); !r || !sintaxe.fim()) {
      return std::unexpected(ErroUpdater{std::string(http::texto_tipo(http::TipoErro::decodificacao))});
    }
    auto lido = ler_feed_updater(corpo);
    if (!lido) {
      lembrado = ErroUpdater{lido.error()};
      continue;
    }
    lembrado.reset();
    feed = std::move(*lido);
    documento = std::move(corpo);
    break;
  }
  if (!feed) {
    if (lembrado) return std::unexpected(*lembrado);
    return std::unexpected(ErroUpdater{"Could not fetch a valid release JSON from the remote"});
  }

  const bool mais_nova = updater.comparador ? updater.comparador(updater.versao_atual, feed->versao)
                                            : feed->versao > updater.versao_atual;
  Atualizacao a;
  if (feed->plataformas) {
    std::vector<std::string> chaves;
    const std::string base = updater.alvo + "-" + updater.arquitetura;
    if (updater.tipo_instalador) chaves.push_back(base + "-" + *updater.tipo_instalador);
    chaves.push_back(base);
    const EntradaPlataforma* entrada = nullptr;
    for (const auto& chave : chaves) {
      if (auto it = feed->plataformas->find(chave); it != feed->plataformas->end()) {
        entrada = &it->second;
        break;
      }
    }
    if (!entrada) {
      std::string lista = "[";
      for (std::size_t i = 0; i < chaves.size(); ++i) lista += (i ? ", \"" : "\"") + chaves[i] + "\"";
      return std::unexpected(ErroUpdater{"None of the fallback platforms `" + lista +
                                         "]` were found in the response `platforms` object"});
    }
    a.url = entrada->url;
    a.assinatura = entrada->assinatura;
  } else {
    a.url = *feed->url;
    a.assinatura = *feed->assinatura;
  }
  if (!mais_nova) return std::nullopt;

  a.versao = std::move(feed->versao);
  a.versao_atual = updater.versao_atual.texto();
  a.notas = std::move(feed->notas);
  a.data = std::move(feed->data);
  a.documento = std::move(documento);
  a.configuracao = updater.configuracao;
  a.cabecalhos = updater.cabecalhos;
  a.opcoes_http = updater.opcoes_http;
  a.argumentos = updater.argumentos;
  a.produto = updater.produto;
  a.gancho_saida = updater.gancho_saida;
  return a;
}

std::expected<std::string, ErroUpdater> updater_download(
    const Atualizacao& atualizacao,
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& ao_pedaco) {
  auto cliente = http::Cliente::construir(atualizacao.opcoes_http);
  if (!cliente) return std::unexpected(ErroUpdater{cliente.error().texto()});
  std::optional<std::uint64_t> total;
  // The installer is held whole in memory until it is verified; its size is not known
  // before the head and is not limited.
  std::string bytes;
  auto resposta = cliente->get({.url = atualizacao.url,
                                .cabecalhos = com_accept(atualizacao.cabecalhos, "application/octet-stream"),
                                .ao_receber_cabeca =
                                    [&](const http::Cabeca& c) {
                                      total = comprimento_anunciado(c.cabecalho("Content-Length"));
                                      return c.sucesso();
                                    },
                                .ao_receber_pedaco =
                                    [&](std::string_view p) {
                                      ao_pedaco(p.size(), total);
                                      bytes += p;
                                      return true;
                                    }});
  if (!resposta) return std::unexpected(ErroUpdater{resposta.error().texto()});
  if (!resposta->cabeca.sucesso()) {
    return std::unexpected(ErroUpdater{
        "Download request failed with status: " + http::status_com_frase(resposta->cabeca.status), true});
  }
  auto verificada =
      update_signature_verify(bytes, atualizacao.assinatura, atualizacao.configuracao.pubkey,
                              atualizacao.versao.texto(), atualizacao.configuracao.exigir_versao_assinada);
  if (!verificada) return std::unexpected(ErroUpdater{verificada.error()});
  return bytes;
}

std::expected<void, ErroUpdater> updater_install(const Atualizacao& atualizacao, std::string_view bytes) {
  const PedidoInstalacao pedido{.produto = atualizacao.produto,
                                .versao = atualizacao.versao.texto(),
                                .modo = atualizacao.configuracao.modo,
                                .argumentos_lancamento = atualizacao.argumentos,
                                .argumentos_extras = atualizacao.configuracao.argumentos_instalador,
                                .reiniciar_apos = atualizacao.reiniciar_apos,
                                .gancho_saida = atualizacao.gancho_saida};
  auto instalado = instalar(pedido, bytes);
  if (!instalado) return std::unexpected(ErroUpdater{instalado.error()});
  return {};
}

void app_restart(Aplicacao& app) {
  app.reiniciar();
  std::abort();  // an override that returned broke its contract
}

}  // namespace qv
