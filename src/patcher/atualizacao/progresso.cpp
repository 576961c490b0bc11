#include "patcher/atualizacao/progresso.hpp"

#include <algorithm>
#include <limits>

#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/json/escritor.hpp"

namespace qv {
namespace {

constexpr std::string_view EVENTO = "progresso";

double segundos_entre(std::chrono::steady_clock::time_point inicio,
                      std::chrono::steady_clock::time_point fim) {
  if (fim < inicio) return 0.0;
  auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(fim - inicio).count();
  return static_cast<double>(d / 1'000'000'000) + static_cast<double>(d % 1'000'000'000) / 1e9;
}

// Truncates toward zero; negative and not-a-number give 0, anything past the range its top.
std::uint64_t para_u64_saturado(double valor) {
  if (!(valor > 0.0)) return 0;
  if (valor >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(valor);
}

}  // namespace

void escrever_progresso(std::string& saida, std::string_view fase, std::uint64_t feito, std::uint64_t total,
                        std::string_view arquivo, std::uint64_t velocidade) {
  json::Objeto(saida)
      .texto("fase", fase)
      .numero("feito", feito)
      .numero("total", total)
      .texto("arquivo", arquivo)
      .numero("velocidade", velocidade)
      .fechar();
}

std::string json_progresso(const Progresso& p) {
  std::string saida;
  escrever_progresso(saida, p.fase, p.feito, p.total, p.arquivo, p.velocidade);
  return saida;
}

void emitir_progresso(Aplicacao& app, std::string_view fase, std::uint64_t feito, std::uint64_t total,
                      std::string_view arquivo, std::uint64_t velocidade) {
  std::string payload;
  payload.reserve(128);
  escrever_progresso(payload, fase, feito, total, arquivo, velocidade);
  // Progress is advisory: an event the page cannot take is simply lost.
  (void)app.emitir(EVENTO, payload);
}

void emitir_progresso(Aplicacao& app, const Progresso& p) {
  emitir_progresso(app, p.fase, p.feito, p.total, p.arquivo, p.velocidade);
}

void ProgressoDownload::definir_arquivo_atual(std::string_view caminho) {
  std::lock_guard trava(mutex_);
  arquivo_atual_.assign(caminho);
}

std::string ProgressoDownload::arquivo_atual() const {
  std::lock_guard trava(mutex_);
  return arquivo_atual_;
}

void reportar_progresso(std::shared_ptr<Aplicacao> app, std::shared_ptr<ProgressoDownload> registro,
                        std::uint64_t total, const TemposReporter& tempos) {
  auto inicio_janela = tempos.agora();
  std::uint64_t contagem_inicio = 0;
  std::uint64_t velocidade = 0;
  // `fim` is looked at only here, before the sleep: once it is set at most the event of the
  // cycle under way follows.
  while (!registro->fim.load()) {
    // Each cycle sleeps afresh; late cycles are not caught up.
    tempos.dormir(tempos.tique);
    const std::uint64_t atual = registro->baixado.load(std::memory_order_relaxed);
    const double decorrido = segundos_entre(inicio_janela, tempos.agora());
    if (decorrido >= 1.0) {
      const std::uint64_t diferenca = atual >= contagem_inicio ? atual - contagem_inicio : 0;
      velocidade = para_u64_saturado(static_cast<double>(diferenca) / decorrido);
      inicio_janela = tempos.agora();
      contagem_inicio = atual;
    }
    emitir_progresso(*app, "baixando", std::min(atual, total), total, registro->arquivo_atual(), velocidade);
  }
}

}  // namespace qv
