#include "patcher/autoatualizacao/updater.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "configuracao_build.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/autoatualizacao/feed.hpp"
#include "patcher/autoatualizacao/minisign.hpp"
#include "patcher/json/leitor.hpp"
#include "patcher/rede/corpo_em_memoria.hpp"

namespace qv {

namespace {

using Relogio = std::chrono::steady_clock;

constexpr std::string_view AGENTE_UPDATER = "QuorvalineUpdater/1.0";

// A feed is one small JSON document of a few hundred bytes; it is read whole before it is
// parsed, so a server that never ends it must not grow it without end.
constexpr std::uint64_t LIMITE_FEED = std::uint64_t{1} << 20;

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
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

// What the feed addresses gave: the first document read.
struct FeedLido {
  FeedUpdater feed;
  std::string documento;
};

// The request options with what is left of the updater's deadline as the whole-request
// limit; nullopt once the deadline has passed.
std::optional<http::Opcoes> opcoes_no_prazo(const Updater& updater) {
  const auto resta =
      std::chrono::ceil<std::chrono::milliseconds>(updater.inicio + updater.prazo - Relogio::now());
  if (resta <= std::chrono::milliseconds::zero()) return std::nullopt;
  http::Opcoes opcoes = updater.opcoes_http;
  opcoes.limite_total = opcoes.limite_total ? std::min(*opcoes.limite_total, resta) : resta;
  return opcoes;
}

bool prazo_esgotado(const Updater& updater) { return Relogio::now() >= updater.inicio + updater.prazo; }

// Whether a failed request ended on the deadline: cut by the whole-request limit that the
// deadline alone set (libcurl's clock may call it a moment before ours does), or after it.
bool terminou_no_prazo(const Updater& updater, const http::Erro& erro) {
  return (erro.limite_total_esgotado && !updater.opcoes_http.limite_total) || prazo_esgotado(updater);
}

ErroUpdater erro_prazo(const Updater& updater) {
  return {"the launcher update did not finish within " + std::to_string(updater.prazo.count()) + " seconds"};
}

// Asks the feed addresses in list order until one gives a document the feed reader accepts;
// nullopt when one answers 204.
std::expected<std::optional<FeedLido>, ErroUpdater> buscar_feed(const Updater& updater) {
  const http::Cabecalhos cabecalhos{{"Accept", "application/json"}};
  std::optional<ErroUpdater> lembrado;
  for (const auto& endpoint : updater.configuracao.endpoints) {
    const std::string url = preencher_endereco(endpoint, updater);
    if (auto valida = validar_url_absoluta(url); !valida) return std::unexpected(ErroUpdater{valida.error()});
    const auto opcoes = opcoes_no_prazo(updater);
    if (!opcoes) return std::unexpected(erro_prazo(updater));
    auto cliente = http::Cliente::construir(*opcoes);
    if (!cliente) return std::unexpected(ErroUpdater{cliente.error().texto()});
    http::CorpoEmMemoria corpo(LIMITE_FEED);
    auto resposta = cliente->get({.url = url,
                                  .cabecalhos = cabecalhos,
                                  .ao_receber_cabeca =
                                      [&](const http::Cabeca& c) {
                                        const bool ler = c.sucesso() && c.status != 204;
                                        if (ler) corpo.reservar(c);
                                        return ler;
                                      },
                                  .ao_receber_pedaco =
                                      [&](std::string_view p) {
                                        corpo.acrescentar(p);
                                        return true;
                                      },
                                  .limite_corpo = LIMITE_FEED});
    if (!resposta) {
      if (resposta.error().tipo == http::TipoErro::excesso) {
        return std::unexpected(
            ErroUpdater{"the update feed is larger than " + std::to_string(LIMITE_FEED) + " bytes"});
      }
      if (terminou_no_prazo(updater, resposta.error())) return std::unexpected(erro_prazo(updater));
      if (resposta.error().antes_da_cabeca()) {
        lembrado = ErroUpdater{resposta.error().texto()};
        continue;
      }
      return std::unexpected(ErroUpdater{resposta.error().texto()});
    }
    const long status = resposta->cabeca.status;
    if (status == 204) return std::nullopt;
    if (!resposta->cabeca.sucesso()) continue;
    json::Leitor sintaxe(corpo.texto());
    if (auto r = sintaxe.pular(); !r || !sintaxe.fim()) {
      return std::unexpected(ErroUpdater{std::string(http::texto_tipo(http::TipoErro::decodificacao))});
    }
    auto lido = ler_feed_updater(corpo.texto());
    if (!lido) {
      lembrado = ErroUpdater{lido.error()};
      continue;
    }
    return FeedLido{std::move(*lido), std::move(corpo).tomar()};
  }
  if (lembrado) return std::unexpected(*lembrado);
  return std::unexpected(ErroUpdater{"Could not fetch a valid release JSON from the remote"});
}

// The installer's entry: the first platform key present in "platforms" ("<target>-<arch>-
// <kind>", then "<target>-<arch>"), or the document's own "url" and "signature", which the
// feed reader requires when there is no "platforms".
std::expected<EntradaPlataforma, ErroUpdater> escolher_plataforma(const Updater& updater,
                                                                  const FeedUpdater& feed) {
  if (!feed.plataformas) return EntradaPlataforma{*feed.url, *feed.assinatura};
  std::vector<std::string> chaves;
  const std::string base = updater.alvo + "-" + updater.arquitetura;
  if (updater.tipo_instalador) chaves.push_back(base + "-" + *updater.tipo_instalador);
  chaves.push_back(base);
  for (const auto& chave : chaves) {
    if (auto it = feed.plataformas->find(chave); it != feed.plataformas->end()) return it->second;
  }
  std::string lista = "[";
  for (std::size_t i = 0; i < chaves.size(); ++i) lista += (i ? ", \"" : "\"") + chaves[i] + "\"";
  return std::unexpected(ErroUpdater{"None of the fallback platforms `" + lista +
                                     "]` were found in the response `platforms` object"});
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
  // A restart starts the recorded executable again: a shell that cannot tell it fails here,
  // before the network is asked.
  if (auto executavel = app.caminho_executavel(); !executavel)
    return std::unexpected(ErroUpdater{executavel.error()});
  Updater u;
  u.configuracao = configuracao;
  u.versao_atual = std::move(*versao);
  u.produto = app.nome_produto();
  u.argumentos = app.argumentos_lancamento();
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
  // ever: both requests get the limits of an update run, and the deadline ends a slow one.
  u.opcoes_http = opcoes_cliente_execucao();
  u.opcoes_http.agente_usuario = std::string(AGENTE_UPDATER);
  u.inicio = Relogio::now();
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

std::expected<std::optional<Atualizacao>, ErroUpdater> updater_check(const Updater& updater) {
  auto buscado = buscar_feed(updater);
  if (!buscado) return std::unexpected(std::move(buscado.error()));
  if (!*buscado) return std::nullopt;
  FeedLido& lido = **buscado;
  // Chosen whether or not the version is newer: a feed without this platform fails either way.
  auto entrada = escolher_plataforma(updater, lido.feed);
  if (!entrada) return std::unexpected(std::move(entrada.error()));
  const bool mais_nova = updater.comparador ? updater.comparador(updater.versao_atual, lido.feed.versao)
                                            : lido.feed.versao > updater.versao_atual;
  if (!mais_nova) return std::nullopt;
  return Atualizacao{.updater = updater,
                     .versao = std::move(lido.feed.versao),
                     .versao_atual = updater.versao_atual.texto(),
                     .notas = std::move(lido.feed.notas),
                     .data = std::move(lido.feed.data),
                     .url = std::move(entrada->url),
                     .assinatura = std::move(entrada->assinatura),
                     .documento = std::move(lido.documento)};
}

std::expected<std::string, ErroUpdater> baixar_instalador(
    const Atualizacao& atualizacao,
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& ao_pedaco) {
  const Updater& updater = atualizacao.updater;
  const auto opcoes = opcoes_no_prazo(updater);
  if (!opcoes) return std::unexpected(erro_prazo(updater));
  auto cliente = http::Cliente::construir(*opcoes);
  if (!cliente) return std::unexpected(ErroUpdater{cliente.error().texto()});
  std::optional<std::uint64_t> total;
  http::CorpoEmMemoria bytes(updater.limite_instalador);
  auto resposta = cliente->get({.url = atualizacao.url,
                                .cabecalhos = {{"Accept", "application/octet-stream"}},
                                .ao_receber_cabeca =
                                    [&](const http::Cabeca& c) {
                                      total = c.comprimento;
                                      if (c.sucesso()) bytes.reservar(c);
                                      return c.sucesso();
                                    },
                                .ao_receber_pedaco =
                                    [&](std::string_view p) {
                                      ao_pedaco(p.size(), total);
                                      bytes.acrescentar(p);
                                      return true;
                                    },
                                .limite_corpo = updater.limite_instalador});
  if (!resposta) {
    if (resposta.error().tipo == http::TipoErro::excesso) {
      return std::unexpected(ErroUpdater{"the installer is larger than " +
                                         std::to_string(updater.limite_instalador) + " bytes"});
    }
    if (terminou_no_prazo(updater, resposta.error())) return std::unexpected(erro_prazo(updater));
    return std::unexpected(ErroUpdater{resposta.error().texto()});
  }
  if (!resposta->cabeca.sucesso()) {
    return std::unexpected(ErroUpdater{
        "Download request failed with status: " + http::status_com_frase(resposta->cabeca.status), true});
  }
  auto verificada =
      update_signature_verify(bytes.texto(), atualizacao.assinatura, updater.configuracao.pubkey,
                              atualizacao.versao.texto(), updater.configuracao.exigir_versao_assinada);
  if (!verificada) return std::unexpected(ErroUpdater{verificada.error()});
  return std::move(bytes).tomar();
}

void app_restart(Aplicacao& app) {
  app.reiniciar();
  std::abort();  // an override that returned broke its contract
}

}  // namespace qv
