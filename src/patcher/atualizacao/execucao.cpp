#include "patcher/atualizacao/execucao.hpp"

#include <limits>
#include <system_error>
#include <vector>

#include "configuracao_build.hpp"
#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/atualizacao/download.hpp"
#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/atualizacao/manifesto.hpp"
#include "patcher/atualizacao/progresso.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/atualizacao/verificacao.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {

namespace {

// Whole seconds since 1970 on the given clock; 0 for any earlier time.
std::uint64_t segundos_unix(std::chrono::system_clock::time_point agora) {
  auto segundos = std::chrono::floor<std::chrono::seconds>(agora.time_since_epoch()).count();
  return segundos < 0 ? 0 : static_cast<std::uint64_t>(segundos);
}

}  // namespace

std::string chave_manifesto_padrao() { return std::string(config::CHAVE_PUBLICA_MANIFESTO); }

std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao> app,
                                                                   bool verificar_tudo) {
  return executar_atualizacao(std::move(app), verificar_tudo, OpcoesAtualizacao{});
}

std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao> app,
                                                                   bool verificar_tudo,
                                                                   const OpcoesAtualizacao& opcoes) {
  const std::string base = url_base();
  auto cliente = construir_cliente_execucao();
  if (!cliente) return std::unexpected(cliente.error());

  emitir_progresso(*app, Progresso{"conectando", 0, 0, "", 0});

  // One time stamp for both documents, however long the first one takes.
  const std::uint64_t t = segundos_unix(opcoes.relogio());
  auto manifesto_bytes = baixar_bytes(*cliente, url_manifesto(base, t));
  if (!manifesto_bytes) return std::unexpected(manifesto_bytes.error());
  auto assinatura = baixar_bytes(*cliente, url_assinatura(base, t), LIMITE_ASSINATURA);
  if (!assinatura) return std::unexpected(assinatura.error());
  auto manifesto = verificar_manifesto(*manifesto_bytes, *assinatura, opcoes.chave_manifesto);
  if (!manifesto) return std::unexpected(manifesto.error());

  // Resolved once: the client folder, the lock and the state all lie in this one folder,
  // whatever the environment says later. A refused base folder is not written to at all.
  const auto base_local = pasta_base();
  if (!base_local) return std::unexpected(base_local.error());
  const auto pasta = pasta_cliente(*base_local);
  std::error_code ec;
  std::filesystem::create_directories(pasta, ec);
  if (ec) return std::unexpected("Não consegui criar " + pasta.string() + ": " + erro_sistema(ec));

  // One run at a time per base folder, across processes: two launchers on one client folder
  // would write the same temporaries and the same state. The lock lies beside the state file,
  // never among the client's files, and dies with the process that holds it. Nothing before
  // this point touches the disk but the folder, so a second run waits here, its last event
  // "conectando", and then reads the state that the first one left.
  const auto caminho_trava = *base_local / "atualizacao.lock";
  auto trava = TravaExclusiva::tomar(caminho_trava, opcoes.travar_pasta);
  if (!trava) {
    return std::unexpected(
        std::string(trava.error().existia ? "Não consegui abrir " : "Não consegui criar ") +
        trava.error().caminho.string() + ": " + trava.error().erro);
  }

  EstadoLocal antigo = carregar_estado(*base_local);

  // Recorded paths that the manifest no longer lists, in path order: the removal at the end
  // needs nothing else of the two maps, so they move into the verification uncopied.
  std::vector<std::string> retirados;
  {
    auto listado = manifesto->arquivos.begin();
    for (const auto& [caminho, registro_antigo] : antigo.arquivos) {
      while (listado != manifesto->arquivos.end() && listado->first < caminho) ++listado;
      if (listado == manifesto->arquivos.end() || listado->first != caminho) retirados.push_back(caminho);
    }
  }

  auto verificacao = app->runtime()
                         .bloqueante([app, pasta, verificar_tudo, arquivos = std::move(manifesto->arquivos),
                                      registrados = std::move(antigo.arquivos)]() mutable {
                           return verificar_arquivos(app, pasta, verificar_tudo, std::move(arquivos),
                                                     std::move(registrados));
                         })
                         .esperar();
  if (!verificacao) return std::unexpected(verificacao.error());
  auto& [novo, pendentes] = *verificacao;

  // Sizes come from the manifest: a sum past 2^64 holds at the top instead of wrapping to a
  // small total that the bytes received would soon pass.
  std::uint64_t total = 0;
  for (const auto& p : pendentes) {
    if (__builtin_add_overflow(total, p.gz ? *p.gz : p.tamanho, &total))
      total = std::numeric_limits<std::uint64_t>::max();
  }

  // The reporter runs as its own task even with nothing to download; the run waits for it
  // after setting `fim`, so no "baixando" follows "pronto".
  auto registro = std::make_shared<ProgressoDownload>();
  auto reporter = app->runtime().tarefa([app, registro, total] { reportar_progresso(app, registro, total); });

  ContextoDownload contexto{*cliente, base, pasta, *registro, app->runtime(), opcoes.unidade_pausa};
  auto resultados = baixar_arquivos(pendentes, contexto);

  registro->fim.store(true);
  (void)reporter.esperar();

  std::optional<std::string> erro_download;
  for (auto& resultado : resultados) {
    if (resultado) {
      novo.insert_or_assign(std::move(resultado->first), std::move(resultado->second));
    } else if (!erro_download) {
      erro_download = std::move(resultado.error());
    }
  }

  // Only recorded paths are candidates: a file the launcher never installed is left alone.
  for (const auto& caminho : retirados) {
    if (validar_caminho(caminho)) remover_sem_erro(pasta / caminho);
  }

  // The game is started by `jogar`; a changed mode leaves the write time, and so the trust
  // shortcut, untouched.
  if (novo.contains(manifesto->executavel)) tornar_executavel(pasta / manifesto->executavel);

  EstadoLocal estado{erro_download ? antigo.versao : manifesto->versao, manifesto->executavel,
                     std::move(novo)};
  {
    // Closing the launcher now lets the save end first: the next start trusts what it records.
    const auto escrevendo = app->runtime().escrita();
    if (auto salvo = salvar_estado(*base_local, estado); !salvo) return std::unexpected(salvo.error());
  }
  if (erro_download) return std::unexpected(std::move(*erro_download));

  emitir_progresso(*app, Progresso{"pronto", total, total, "", 0});
  return ResumoAtualizacao{manifesto->versao, pendentes.size(), total};
}

}  // namespace qv
