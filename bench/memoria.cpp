// Peak resident memory of a body held whole in memory, at its bound, and of a run whose
// signature document is far too large. The server runs in a child process, so only the
// client's memory counts.
//   qv_bench_memoria documento comprimento|blocos [MiB]   the manifest's fetch (baixar_bytes)
//   qv_bench_memoria instalador comprimento|blocos [MiB]  the self-update's installer download
//   qv_bench_memoria assinatura [MiB]                     an update run, signature of spaces
// The body is the bound (256 MiB, 512 MiB; a signature of 16 MiB) unless MiB says otherwise,
// sent with a Content-Length or chunked. Prints one line: the peak RSS before the request, at
// its end, and the body's size.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/minisign_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"
#include "patcher/atualizacao/execucao.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/autoatualizacao/updater.hpp"

namespace {

namespace t = qv::teste;

long pico_mib() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return uso.ru_maxrss / 1024;
}

// Serves the body (and, for the installer, a feed that offers it) until killed; writes the
// port to `saida` first.
[[noreturn]] void servir(const std::string& caso, bool blocos, std::uint64_t tamanho,
                         const t::ChaveMinisignTeste& chave, int saida) {
  std::string corpo(tamanho, caso == "assinatura" ? ' ' : 'x');
  if (caso == "instalador") corpo.replace(0, 2, "MZ");
  const std::string assinatura =
      caso == "instalador" ? chave.assinar(corpo, true, "timestamp:1\tversion:1.1.0").base64() : "";
  t::ServidorHttp servidor([&](const t::Requisicao& req) -> t::Acao {
    if (req.alvo == "/feed.json")
      return t::Resposta{.corpo = R"({"version":"1.1.0","url":")" + req.origem + R"(/corpo","signature":")" +
                                  assinatura + "\"}"};
    if (req.alvo.starts_with("/patch/manifest.json?")) return t::Resposta{.corpo = "{}"};
    return t::Resposta{.corpo = corpo,
                       .enquadramento = blocos ? t::Enquadramento::blocos : t::Enquadramento::comprimento,
                       .tamanho_bloco = 16 * 1024};
  });
  const std::uint16_t porta = servidor.porta();
  if (write(saida, &porta, sizeof porta) != sizeof porta) std::_Exit(1);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string caso = argc > 1 ? argv[1] : "";
  const bool assinatura = caso == "assinatura";
  if ((caso != "documento" && caso != "instalador" && !assinatura) || argc < (assinatura ? 2 : 3)) {
    std::fprintf(stderr, "uso: %s documento|instalador comprimento|blocos [MiB] | assinatura [MiB]\n",
                 argv[0]);
    return 2;
  }
  const bool blocos = !assinatura && std::string(argv[2]) == "blocos";
  const char* mib = argc > (assinatura ? 2 : 3) ? argv[assinatura ? 2 : 3] : nullptr;
  const std::uint64_t tamanho = mib                    ? std::stoull(mib) << 20
                                : caso == "instalador" ? std::uint64_t{512} << 20
                                : assinatura           ? std::uint64_t{16} << 20
                                                       : qv::LIMITE_DOCUMENTO;
  t::ChaveMinisignTeste chave;  // made before the fork, so both sides know it
  int tubo[2];
  if (pipe(tubo) != 0) return 1;
  const pid_t filho = fork();
  if (filho < 0) return 1;
  if (filho == 0) servir(caso, blocos, tamanho, chave, tubo[1]);
  std::uint16_t porta = 0;
  if (read(tubo[0], &porta, sizeof porta) != sizeof porta) return 1;
  const std::string origem = "http://127.0.0.1:" + std::to_string(porta);
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);

  std::string desfecho;
  std::uint64_t recebido = 0;
  long antes = 0;
  const auto inicio = std::chrono::steady_clock::now();
  if (caso == "documento") {
    auto cliente = qv::construir_cliente_execucao();
    antes = pico_mib();
    auto r = qv::baixar_bytes(*cliente, origem + "/corpo");
    desfecho = r ? "ok" : r.error();
    recebido = r ? r->size() : 0;
  } else if (caso == "instalador") {
    auto app = std::make_shared<t::AplicacaoGravadora>();
    qv::ConfiguracaoUpdater config;
    config.endpoints = {origem + "/feed.json"};
    config.pubkey = chave.pubkey();
    config.transporte_inseguro = true;
    auto updater = qv::updater_build(config, *app, {});
    if (!updater) return 1;
    updater->limite_instalador = std::max<std::uint64_t>(tamanho, updater->limite_instalador);
    auto oferta = qv::updater_check(*updater);
    if (!oferta || !*oferta) return 1;
    antes = pico_mib();
    auto r = qv::baixar_instalador(**oferta, [](std::size_t, std::optional<std::uint64_t>) {});
    desfecho = r ? "ok" : r.error().mensagem;
    recebido = r ? r->size() : 0;
  } else {
    t::PastaTemporaria pasta;
    t::VariavelAmbiente local("LOCALAPPDATA", pasta.caminho().c_str());
    t::VariavelAmbiente url("QUORVALINE_PATCH_URL", (origem + "/patch").c_str());
    auto app = std::make_shared<t::AplicacaoGravadora>();
    antes = pico_mib();
    auto r = qv::executar_atualizacao(app, false, {});
    desfecho = r ? "ok" : r.error();
  }
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const long depois = pico_mib();
  kill(filho, SIGKILL);
  waitpid(filho, nullptr, 0);
  std::printf("%-10s %-11s corpo %4llu MiB: pico de RSS %4ld MiB (antes do pedido %3ld MiB), %.2fs; %s\n",
              caso.c_str(), assinatura ? "" : argv[2], static_cast<unsigned long long>(tamanho >> 20), depois,
              antes, segundos, (recebido == tamanho ? "recebido inteiro" : desfecho.c_str()));
  return 0;
}
