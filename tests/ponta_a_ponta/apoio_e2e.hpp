#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "patcher/atualizacao/execucao.hpp"
#include "patcher/atualizacao/manifesto.hpp"

// Support for the end-to-end suite: the suite's nginx, source trees, the headless driver
// run as a child process, and what a run leaves behind.
namespace qv::e2e {

namespace fs = std::filesystem;

// The nginx that the suite's setup test started (tests/ponta_a_ponta/nginx.sh).
struct Servidor {
  std::string url;  // http://127.0.0.1:PORT, serving `raiz`
  fs::path raiz;
  fs::path log_acesso;
};
Servidor servidor_da_suite();

// nginx's access log, read from a mark on: one "METHOD URI PROTOCOL STATUS BYTES" per request.
class LogAcesso {
 public:
  explicit LogAcesso(fs::path arquivo);
  void marcar();
  // Lines written since the mark whose URI holds `trecho`.
  std::vector<std::string> desde_a_marca(const std::string& trecho) const;

 private:
  fs::path arquivo_;
  std::uintmax_t marca_ = 0;
};

// Content: random bytes (incompressible) or text-like bytes (gzip pays), from a seed.
std::string conteudo(std::size_t tamanho, std::uint64_t semente, bool compressivel);
void escrever(const fs::path& arquivo, const std::string& dados);

// Regular files under `pasta` by relative "/" path, with their SHA-256.
std::map<std::string, std::string> listar(const fs::path& pasta);
std::string sha256_de(const fs::path& arquivo);

// One "progresso" event as the driver printed it.
struct Evento {
  std::string fase;
  std::uint64_t feito = 0, total = 0;
  std::string arquivo;
  std::uint64_t velocidade = 0;
};

struct Execucao {
  int codigo = -1;  // exit status; -1 when killed by a signal
  std::vector<Evento> eventos;
  std::optional<ResumoAtualizacao> resumo;
  std::string erro;
  std::string saida;  // stdout as written
};

// The driver against `url`, with LOCALAPPDATA = `base`, stdout to `saida`; with
// `pasta_sem_trava`, the base folder's lock fails as on a network file system.
pid_t iniciar_motorista(const std::string& url, const fs::path& base, const std::string& chave,
                        bool verificar_tudo, const fs::path& saida, bool pasta_sem_trava = false);
// The exit status, or -1 when a signal ended it.
int esperar(pid_t pid);
Execucao ler_execucao(int codigo, const fs::path& saida);
Execucao executar_motorista(const std::string& url, const fs::path& base, const std::string& chave,
                            bool verificar_tudo, bool pasta_sem_trava = false);

// "estado.json" as the run must leave it: `versao`, `executavel`, and for each path of
// `arquivos` the manifest's hash with the size and time of the file in `cliente`.
std::string estado_esperado(const std::string& versao, const std::string& executavel,
                            const std::map<std::string, Entrada>& arquivos, const fs::path& cliente);

}  // namespace qv::e2e
