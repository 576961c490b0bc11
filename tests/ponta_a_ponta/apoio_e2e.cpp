/*
 * Support code for end-to-end tests. It locates the nginx started by the ctest fixture, reads that
 * server's access log from a remembered offset, generates deterministic file contents, maps
 * folders to SHA-256 digests and builds the expected state JSON. For the driver program,
 * executar_motorista chains iniciar_motorista, esperar and ler_execucao on one output file inside
 * a temporary folder. ler_execucao turns the progresso, resultado and erro lines into an Execucao.
 */
#include "apoio_e2e.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "apoio/pasta_temporaria.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/json/escritor.hpp"

extern char** environ;

namespace qv::e2e {

Servidor servidor_da_suite() {
  const fs::path estado = QV_E2E_NGINX;
  std::ifstream arquivo(estado / "url");
  Servidor s;
  // A missing or empty url file means the fixture did not run, so every test fails at once with a
  // hint.
  if (!std::getline(arquivo, s.url) || s.url.empty()) {
    throw std::runtime_error("nginx da suíte não está de pé: rode pelo ctest (fixture nginx_e2e)");
  }
  s.raiz = QV_E2E_RAIZ;
  s.log_acesso = estado / "access.log";
  return s;
}

// Marking at construction makes desde_a_marca see only requests logged afterwards.
LogAcesso::LogAcesso(fs::path arquivo) : arquivo_(std::move(arquivo)) { marcar(); }

void LogAcesso::marcar() {
  std::error_code ec;
  marca_ = fs::file_size(arquivo_, ec);
  // A log that does not exist yet counts as empty, so it is read from the start once it appears.
  if (ec) marca_ = 0;
}

std::vector<std::string> LogAcesso::desde_a_marca(const std::string& trecho) const {
  std::ifstream entrada(arquivo_, std::ios::binary);
  // Only lines written after the last marcar are scanned, keeping those that contain trecho.
  entrada.seekg(static_cast<std::streamoff>(marca_));
  std::vector<std::string> linhas;
  for (std::string linha; std::getline(entrada, linha);) {
    if (linha.find(trecho) != std::string::npos) linhas.push_back(linha);
  }
  return linhas;
}

std::string conteudo(std::size_t tamanho, std::uint64_t semente, bool compressivel) {
  std::string dados(tamanho, '\0');
  // The same size and seed always give the same bytes, so a test can rebuild expected content
  // instead of storing it.
  std::uint64_t x = semente * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  auto proximo = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  if (!compressivel) {
    // Each byte comes from the high bits of a fresh xorshift value.
    for (auto& c : dados) c = static_cast<char>(proximo() >> 24);
    return dados;
  }
  // Words from a small vocabulary: gzip takes it to a fraction of its size.
  static const char* PALAVRAS[] = {"sprite ", "mapa ", "quest ", "item=", "42 ", "\n", "npc ", "efeito;"};
  std::size_t i = 0;
  while (i < tamanho) {
    const char* p = PALAVRAS[proximo() % 8];
    while (*p && i < tamanho) dados[i++] = *p++;
  }
  return dados;
}

void escrever(const fs::path& arquivo, const std::string& dados) { teste::escrever_arquivo(arquivo, dados); }

std::string sha256_de(const fs::path& arquivo) { return sha256_hex(teste::ler_arquivo(arquivo)); }

std::map<std::string, std::string> listar(const fs::path& pasta) {
  std::map<std::string, std::string> arquivos;
  std::error_code ec;
  if (!fs::exists(pasta, ec)) return arquivos;
  // Keys are paths relative to the folder with forward slashes. A missing folder yields an empty
  // map rather than an error.
  for (const auto& e : fs::recursive_directory_iterator(pasta)) {
    if (e.is_regular_file())
      arquivos[e.path().lexically_relative(pasta).generic_string()] = sha256_de(e.path());
  }
  return arquivos;
}

pid_t iniciar_motorista(const std::string& url, const fs::path& base, const std::string& chave,
                        bool verificar_tudo, const fs::path& saida, bool pasta_sem_trava) {
  std::vector<std::string> ambiente;
  // Both variables are dropped from the inherited environment before being set again. This avoids
  // duplicates and points the driver at the test's base folder and server.
  for (char** v = environ; *v; ++v) {
    const std::string_view var = *v;
    if (var.starts_with("LOCALAPPDATA=") || var.starts_with("QUORVALINE_PATCH_URL=")) continue;
    ambiente.emplace_back(var);
  }
  ambiente.push_back("LOCALAPPDATA=" + base.string());
  ambiente.push_back("QUORVALINE_PATCH_URL=" + url);
  std::vector<char*> envp;
  // envp and argv point into strings owned here, which outlive the posix_spawn call.
  for (auto& v : ambiente) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::string programa = QV_MOTORISTA, flag = "--verificar-tudo", sem_trava = "--pasta-sem-trava",
              chave_arg = chave;
  std::vector<char*> argv{programa.data(), chave_arg.data()};
  if (verificar_tudo) argv.push_back(flag.data());
  if (pasta_sem_trava) argv.push_back(sem_trava.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // The child's stdout goes to saida, truncated, so the file holds only this run's output.
  posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int erro = posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  // posix_spawn reports failure through its return value, not errno.
  if (erro != 0) throw std::runtime_error("não consegui iniciar " + programa);
  return pid;
}

int esperar(pid_t pid) {
  int status = 0;
  // Waiting is retried after EINTR. Other failures, and a child ended by a signal, give -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Execucao ler_execucao(int codigo, const fs::path& saida) {
  Execucao e;
  e.codigo = codigo;
  e.saida = teste::ler_arquivo(saida);
  std::istringstream linhas(e.saida);
  for (std::string linha; std::getline(linhas, linha);) {
    if (linha.starts_with("progresso ")) {
      // A killed run may leave its last line cut short.
      auto j = nlohmann::json::parse(linha.substr(10), nullptr, false);
      if (j.is_discarded()) continue;
      e.eventos.push_back({j.at("fase").get<std::string>(), j.at("feito").get<std::uint64_t>(),
                           j.at("total").get<std::uint64_t>(), j.at("arquivo").get<std::string>(),
                           j.at("velocidade").get<std::uint64_t>()});
    } else if (linha.starts_with("resultado ")) {
      // Both "progresso " and "resultado " are 10 characters long. Here parsing throws, so a
      // malformed result line fails the test.
      auto j = nlohmann::json::parse(linha.substr(10));
      e.resumo = ResumoAtualizacao{j.at("versao").get<std::string>(), j.at("baixados").get<std::uint64_t>(),
                                   j.at("bytes").get<std::uint64_t>()};
    } else if (linha.starts_with("erro ")) {
      e.erro = linha.substr(5);
    }
  }
  return e;
}

Execucao executar_motorista(const std::string& url, const fs::path& base, const std::string& chave,
                            bool verificar_tudo, bool pasta_sem_trava) {
  // The output file lives only for this call. ler_execucao reads it before the folder is removed.
  teste::PastaTemporaria pasta;
  const fs::path saida = pasta / "saida.txt";
  return ler_execucao(esperar(iniciar_motorista(url, base, chave, verificar_tudo, saida, pasta_sem_trava)),
                      saida);
}

std::string estado_esperado(const std::string& versao, const std::string& executavel,
                            const std::map<std::string, Entrada>& arquivos, const fs::path& cliente) {
  // The JSON is built by hand in a fixed key order so it can be compared as text.
  std::string s = "{\"versao\":";
  json::escrever_texto(s, versao);
  s += ",\"executavel\":";
  json::escrever_texto(s, executavel);
  s += ",\"arquivos\":{";
  bool primeiro = true;
  for (const auto& [caminho, entrada] : arquivos) {
    struct stat info {};
    // Entries with no file under cliente are left out.
    if (::stat((cliente / caminho).c_str(), &info) != 0) continue;
    const std::int64_t ms =
        info.st_mtim.tv_sec < 0 ? 0 : info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (!primeiro) s += ',';
    primeiro = false;
    json::escrever_texto(s, caminho);
    s += ":{\"sha256\":";
    json::escrever_texto(s, entrada.sha256);
    // Size and time come from disk, while the digest comes from the expected entry.
    s += ",\"tamanho\":" + std::to_string(info.st_size) + ",\"modificado\":" + std::to_string(ms) + "}";
  }
  return s + "}}";
}

}  // namespace qv::e2e
