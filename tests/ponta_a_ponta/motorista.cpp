// Headless driver: one update run of the real engine, as the launcher's `atualizar` does it,
// with every event and the outcome written to stdout, one per line:
//   progresso {"fase":...}
//   resultado {"versao":...,"baixados":...,"bytes":...}   (exit 0)
//   erro <text>                                          (exit 1)
// The patch server comes from QUORVALINE_PATCH_URL and the base folder from LOCALAPPDATA,
// as for the launcher; the manifest key is the first argument. With --pasta-sem-trava the base
// folder's lock fails as a network file system makes it fail (EBADF), so the run holds the lock
// file's lock alone.
//
//   qv_motorista CHAVE_BASE64 [--verificar-tudo] [--pasta-sem-trava]
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "configuracao_build.hpp"
#include "patcher/aplicacao/aplicacao.hpp"
#include "patcher/aplicacao/estado.hpp"
#include "patcher/atualizacao/execucao.hpp"
#include "patcher/json/escritor.hpp"

namespace {

class AplicacaoMotorista : public qv::Aplicacao {
 public:
  bool emitir(std::string_view evento, std::string_view payload_json) override {
    std::lock_guard trava(mutex_);
    std::fwrite(evento.data(), 1, evento.size(), stdout);
    std::fputc(' ', stdout);
    std::fwrite(payload_json.data(), 1, payload_json.size(), stdout);
    std::fputc('\n', stdout);
    // Line by line, so a killed run leaves every event it sent.
    std::fflush(stdout);
    return true;
  }
  qv::Runtime& runtime() override { return runtime_; }
  qv::Estado* estado() override { return &estado_; }
  std::string versao() const override { return std::string(qv::config::VERSAO); }

 private:
  std::mutex mutex_;
  qv::Estado estado_;
  qv::Runtime runtime_;
};

}  // namespace

int main(int argc, char** argv) {
  bool verificar_tudo = false, pasta_sem_trava = false;
  bool uso_certo = argc >= 2;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--verificar-tudo") {
      verificar_tudo = true;
    } else if (arg == "--pasta-sem-trava") {
      pasta_sem_trava = true;
    } else {
      uso_certo = false;
    }
  }
  if (!uso_certo) {
    std::fputs("uso: qv_motorista CHAVE_BASE64 [--verificar-tudo] [--pasta-sem-trava]\n", stderr);
    return 2;
  }
  auto app = std::make_shared<AplicacaoMotorista>();
  qv::OpcoesAtualizacao opcoes;
  opcoes.chave_manifesto = argv[1];
  if (pasta_sem_trava) opcoes.travar_pasta = [](int) { return EBADF; };
  auto resultado = qv::executar_atualizacao(app, verificar_tudo, opcoes);
  if (!resultado) {
    std::printf("erro %s\n", resultado.error().c_str());
    return 1;
  }
  std::string linha = "{\"versao\":";
  qv::json::escrever_texto(linha, resultado->versao);
  linha += ",\"baixados\":" + std::to_string(resultado->baixados) +
           ",\"bytes\":" + std::to_string(resultado->bytes) + "}";
  std::printf("resultado %s\n", linha.c_str());
  return 0;
}
