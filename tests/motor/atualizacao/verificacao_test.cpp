/*
 * Checks the step that decides which manifest files must be downloaded. verificar_arquivos reads
 * each entry's size and time under the client folder. It trusts a file without hashing when a
 * saved record matches the current metadata and manifest hash, unless `tudo` asks to check
 * everything, and hashes the rest. Failures go to `pendentes`, and each right file gets a fresh
 * record in `novo`. It sends "verificando" events every PASSO_PROGRESSO entries and before hashing
 * any file over ARQUIVO_GRANDE. Its multi-core pass must match a serial pass in manifest order.
 */
#include "patcher/atualizacao/verificacao.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {
namespace {

using teste::escrever_arquivo;
namespace fs = std::filesystem;

struct EventoVerificando {
  std::uint64_t feito, total;
  std::string arquivo;
  bool operator==(const EventoVerificando&) const = default;
};

// Every recorded event must be a progress event in the verifying phase with zero speed; only the
// fields that vary are kept.
std::vector<EventoVerificando> verificando(teste::AplicacaoGravadora& app) {
  std::vector<EventoVerificando> lista;
  for (const auto& evento : app.eventos()) {
    auto j = nlohmann::json::parse(evento.payload);
    EXPECT_EQ(evento.nome, "progresso");
    EXPECT_EQ(j["fase"], "verificando");
    EXPECT_EQ(j["velocidade"], 0);
    lista.push_back({j["feito"], j["total"], j["arquivo"]});
  }
  return lista;
}

// Sets a file's last-write time (seconds since 1970, may be negative).
void definir_tempo(const fs::path& arquivo, std::int64_t segundos, long nanos = 0) {
  // Access and write times are both set; flags 0 follows links.
  timespec tempos[2] = {{segundos, nanos}, {segundos, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, arquivo.c_str(), tempos, 0), 0);
}

// The record's fields, comparable and printable.
std::tuple<std::string, std::uint64_t, std::uint64_t> campos(const ArquivoLocal& a) {
  // A tuple, so EXPECT_EQ can both compare and print the three fields.
  return {a.sha256, a.tamanho, a.modificado};
}

ArquivoLocal registro_de(const fs::path& arquivo, const std::string& sha256) {
  auto meta = ler_metadados(arquivo);
  EXPECT_TRUE(meta);
  // The record a correct hash would earn for the file as it now stands: its size and its time in
  // milliseconds since 1970.
  return ArquivoLocal{sha256, meta->tamanho, modificado_ms(meta->intervalos_1601)};
}

class Verificacao : public ::testing::Test {
 protected:
  // Manifest entry for the given content: its hash and size, with the last field left empty.
  Entrada entrada(const std::string& conteudo) { return Entrada{sha256_hex(conteudo), conteudo.size(), {}}; }

  ResultadoVerificacao verificar(bool tudo, const std::map<std::string, Entrada>& arquivos,
                                 const std::map<std::string, ArquivoLocal>& registrados = {}) {
    return verificar_arquivos(app, cliente, tudo, arquivos, registrados);
  }
  std::vector<std::string> pendentes(const ResultadoVerificacao& r) {
    std::vector<std::string> caminhos;
    for (const auto& p : r.pendentes) caminhos.push_back(p.caminho);
    return caminhos;
  }

  // A fresh folder per test; `cliente` inside it is the root that manifest paths are resolved
  // against.
  teste::PastaTemporaria pasta;
  fs::path cliente = pasta / "cliente";
  std::shared_ptr<teste::AplicacaoGravadora> app = std::make_shared<teste::AplicacaoGravadora>();
};

TEST(ModificadoMs, ContagensDe100NsDesde1601) {
  struct {
    std::int64_t intervalos;
    std::uint64_t ms;
  } casos[] = {
      {116'444'736'000'000'000, 0},
      {116'444'736'000'010'000, 1},
      {116'444'736'000'019'999, 1},
      {116'444'735'999'999'999, 0},
      {0, 0},
      {-1, 0},
      {std::numeric_limits<std::int64_t>::min(), 0},
      {133'000'000'000'000'000, 1'655'526'400'000},
  };
  for (const auto& c : casos) EXPECT_EQ(modificado_ms(c.intervalos), c.ms) << c.intervalos;
  // The file system's nanoseconds feed the same count.
  EXPECT_EQ(modificado_ms(intervalos_desde_1601(1, 999'999'999)), 1999u);
  EXPECT_EQ(modificado_ms(intervalos_desde_1601(-1, 0)), 0u);
}

TEST_F(Verificacao, ArquivosCertosErradosEAusentes) {
  // certo.bin and fundo.txt are right, and tamanho.bin has the wrong size. hash.bin has the right
  // 15 bytes but the wrong content, and pasta.bin is a folder. link.bin leads to a right file
  // outside the root, and link-quebrado.bin leads nowhere. fora-do-manifesto.bin is not listed and
  // must be ignored.
  escrever_arquivo(cliente / "certo.bin", "conteudo certo");
  escrever_arquivo(cliente / "sub/pasta/fundo.txt", "fundo");
  escrever_arquivo(cliente / "tamanho.bin", "tamanho diferente");
  escrever_arquivo(cliente / "hash.bin", "mesmo tamanho X");
  fs::create_directories(cliente / "pasta.bin");
  escrever_arquivo(pasta / "alvo-do-link", "via link");
  fs::create_symlink(pasta / "alvo-do-link", cliente / "link.bin");
  fs::create_symlink(pasta / "nao-existe", cliente / "link-quebrado.bin");
  escrever_arquivo(cliente / "fora-do-manifesto.bin", "ignorado");
  const std::map<std::string, Entrada> arquivos = {
      {"ausente.bin", entrada("nunca baixado")}, {"certo.bin", entrada("conteudo certo")},
      {"hash.bin", entrada("mesmo tamanho Y")},  {"link-quebrado.bin", entrada("x")},
      {"link.bin", entrada("via link")},         {"pasta.bin", entrada("")},
      {"sub/pasta/fundo.txt", entrada("fundo")}, {"tamanho.bin", entrada("tamanho")},
  };
  // With no records there is nothing to trust, so both modes give the same result.
  for (bool tudo : {false, true}) {
    auto r = verificar(tudo, arquivos);
    // Pending paths come in manifest order, which for a std::map is sorted by path.
    EXPECT_EQ(pendentes(r), (std::vector<std::string>{"ausente.bin", "hash.bin", "link-quebrado.bin",
                                                      "pasta.bin", "tamanho.bin"}));
    ASSERT_EQ(r.novo.size(), 3u);
    EXPECT_EQ(campos(r.novo["certo.bin"]),
              campos(registro_de(cliente / "certo.bin", arquivos.at("certo.bin").sha256)));
    EXPECT_EQ(r.novo["sub/pasta/fundo.txt"].tamanho, 5u);
    // A link counts with the size and time of the file it leads to.
    EXPECT_EQ(campos(r.novo["link.bin"]),
              campos(registro_de(pasta / "alvo-do-link", arquivos.at("link.bin").sha256)));
    // A pending entry carries the manifest's hash and size, 13 bytes for "nunca baixado".
    EXPECT_EQ(r.pendentes[0], (ArquivoPendente{"ausente.bin", sha256_hex("nunca baixado"), 13, {}}));
  }
}

// Looked up through folder handles, every path gets what the lookup by the whole path gives,
// error text included, in whatever order folders come and go.
TEST_F(Verificacao, LeitorMetadadosDaOMesmoQueOCaminhoInteiro) {
  escrever_arquivo(cliente / "a/b.txt", "1");
  escrever_arquivo(cliente / "a/b/c", "22");
  escrever_arquivo(cliente / "a/c", "333");
  escrever_arquivo(cliente / "arquivo", "4444");
  escrever_arquivo(pasta / "fora/dentro.bin", "55555");
  fs::create_directory_symlink(pasta / "fora", cliente / "a/link-pasta");
  fs::create_symlink(pasta / "nada", cliente / "a/quebrado");
  // Paths repeat and step in and out of folders. They cover a link to an outside folder, a broken
  // link, a path through a broken link, one through a regular file, a folder itself, a missing
  // parent and a missing leaf.
  const std::vector<std::string> caminhos = {"a/b.txt",
                                             "a/b/c",
                                             "a/c",
                                             "a/b/c",
                                             "a/link-pasta/dentro.bin",
                                             "a/quebrado",
                                             "a/quebrado/x",
                                             "arquivo",
                                             "arquivo/x",
                                             "a",
                                             "sem/pasta/x",
                                             "a/b/nada",
                                             "a/link-pasta/nada",
                                             "a/b.txt"};
  LeitorMetadados leitor(cliente);
  // A reader whose root does not exist must fail each path the same way the whole path does.
  LeitorMetadados sem_raiz(pasta / "nao-existe");
  // Equal when both fail with the same text, or both succeed with the same kind, size and 1601
  // count.
  auto igual = [](const std::expected<Metadados, std::string>& a,
                  const std::expected<Metadados, std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return a.error() == b.error();
    return a->regular == b->regular && a->tamanho == b->tamanho && a->intervalos_1601 == b->intervalos_1601;
  };
  for (const auto& c : caminhos) {
    EXPECT_TRUE(igual(leitor.ler(c), ler_metadados(cliente / c))) << c;
    EXPECT_TRUE(igual(sem_raiz.ler(c), ler_metadados(pasta / "nao-existe" / c))) << c;
  }
  EXPECT_EQ(leitor.ler("a/link-pasta/dentro.bin")->tamanho, 5u);
  // Failures read as the system message followed by "(os error N)".
  EXPECT_EQ(leitor.ler("sem/pasta/x").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(leitor.ler("arquivo/x").error(), "Not a directory (os error 20)");

  // Looked up all at once, in slices of any size (one slice, or several read by threads at
  // the same time), every path still gets the same, in its place.
  std::vector<const std::string*> todos;
  for (const auto& c : caminhos) todos.push_back(&c);
  // Slices of 1, 3 and 5 split the 14 paths into 14, 5 and 3 pieces, the last one short where it
  // does not divide.
  for (std::size_t fatia : {std::size_t{1}, std::size_t{3}, std::size_t{5}, FATIA_METADADOS}) {
    // Results come back by position, one per path pointer given.
    const auto lidos = ler_metadados_de_todos(app->runtime(), cliente, todos, fatia);
    const auto sem_raiz_lidos = ler_metadados_de_todos(app->runtime(), pasta / "nao-existe", todos, fatia);
    ASSERT_EQ(lidos.size(), caminhos.size());
    ASSERT_EQ(sem_raiz_lidos.size(), caminhos.size());
    for (std::size_t i = 0; i < caminhos.size(); ++i) {
      EXPECT_TRUE(igual(lidos[i], ler_metadados(cliente / caminhos[i]))) << fatia << " " << caminhos[i];
      EXPECT_TRUE(igual(sem_raiz_lidos[i], ler_metadados(pasta / "nao-existe" / caminhos[i])))
          << fatia << " " << caminhos[i];
    }
  }
  EXPECT_TRUE(ler_metadados_de_todos(app->runtime(), cliente, {}).empty());
}

// Records are matched in one walk beside the manifest: records the manifest lacks and
// manifest files without a record, interleaved, leave every other match intact.
TEST_F(Verificacao, RegistrosIntercaladosComOManifestoCasamPorCaminho) {
  std::map<std::string, Entrada> arquivos;
  std::map<std::string, ArquivoLocal> registrados;
  for (int i = 0; i < 30; ++i) {
    // Names go to d0, d1 and d2 by i % 3, so d0 holds exactly the files with no record.
    const std::string nome = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    escrever_arquivo(cliente / nome, nome);
    arquivos[nome] = entrada(nome);
    // Every third file has no record; a record of a file that is gone sits beside each.
    if (i % 3 != 0) registrados[nome] = registro_de(cliente / nome, arquivos[nome].sha256);
    // A "-velho" record sorts right after its file, since '-' comes before any digit, so records
    // the manifest lacks sit between the manifest's paths.
    registrados[nome + "-velho"] = ArquivoLocal{arquivos[nome].sha256, 1, 1};
  }
  // Changed content under an intact record: trusted, so the match was made by the walk.
  escrever_arquivo(cliente / "d1/f1", "D1/F1");
  // The rewrite keeps the 5-byte size and takes another file's time, and the new record matches
  // that metadata while carrying the manifest's hash.
  fs::last_write_time(cliente / "d1/f1", fs::last_write_time(cliente / "d2/f2"));
  registrados["d1/f1"] = registro_de(cliente / "d1/f1", arquivos["d1/f1"].sha256);
  auto r = verificar(false, arquivos, registrados);
  // All 30 pass: d0 files are hashed, and the rest are trusted through their own records.
  EXPECT_TRUE(r.pendentes.empty());
  EXPECT_EQ(r.novo.size(), 30u);
  // Checking everything hashes d1/f1 and finds the changed content.
  EXPECT_EQ(pendentes(verificar(true, arquivos, registrados)), std::vector<std::string>{"d1/f1"});
}

TEST_F(Verificacao, AtalhoDeConfiancaSoComRegistroIgualESemVerificarTudo) {
  escrever_arquivo(cliente / "alterado.bin", "original");
  const Entrada e = entrada("original");
  // Fixes the time so the rewrite below can put it back exactly.
  definir_tempo(cliente / "alterado.bin", 1'700'000'000, 123'456'789);
  const auto registro = registro_de(cliente / "alterado.bin", e.sha256);
  // Changed content, same size and time: trusted without reading unless everything is checked.
  escrever_arquivo(cliente / "alterado.bin", "ORIGINAL");
  definir_tempo(cliente / "alterado.bin", 1'700'000'000, 123'456'789);
  const std::map<std::string, Entrada> arquivos = {{"alterado.bin", e}};

  auto r = verificar(false, arquivos, {{"alterado.bin", registro}});
  EXPECT_TRUE(r.pendentes.empty());
  EXPECT_EQ(campos(r.novo["alterado.bin"]), campos(registro));
  EXPECT_EQ(pendentes(verificar(true, arquivos, {{"alterado.bin", registro}})),
            std::vector<std::string>{"alterado.bin"});
  // A record that differs in time, size or hash is no reason to trust.
  for (auto mudar : {+[](ArquivoLocal& a) { a.modificado += 1; }, +[](ArquivoLocal& a) { a.tamanho += 1; },
                     +[](ArquivoLocal& a) { a.sha256[0] = a.sha256[0] == 'a' ? 'b' : 'a'; }}) {
    ArquivoLocal outro = registro;
    mudar(outro);
    EXPECT_EQ(pendentes(verificar(false, arquivos, {{"alterado.bin", outro}})),
              std::vector<std::string>{"alterado.bin"});
  }
  // The manifest's hash changed while the size stayed: the record no longer matches.
  const Entrada nova = entrada("ORIGINAL");
  // Record and manifest hashes now differ, so the file is hashed, matches the new entry, and its
  // record takes the new hash.
  r = verificar(false, {{"alterado.bin", nova}}, {{"alterado.bin", registro}});
  EXPECT_TRUE(r.pendentes.empty());
  EXPECT_EQ(r.novo["alterado.bin"].sha256, nova.sha256);
}

TEST_F(Verificacao, ConteudoCertoComTempoNovoEHasheadoERegistradoComOTempoNovo) {
  escrever_arquivo(cliente / "a.bin", "conteudo");
  const Entrada e = entrada("conteudo");
  definir_tempo(cliente / "a.bin", 1'600'000'000);
  const auto antigo = registro_de(cliente / "a.bin", e.sha256);
  // The time moved after the record was made, so the file is hashed; 1'650'000'000 s plus
  // 500'000'000 ns is recorded as 1'650'000'000'500 ms.
  definir_tempo(cliente / "a.bin", 1'650'000'000, 500'000'000);
  auto r = verificar(false, {{"a.bin", e}}, {{"a.bin", antigo}});
  EXPECT_TRUE(r.pendentes.empty());
  EXPECT_EQ(r.novo["a.bin"].modificado, 1'650'000'000'500u);
}

TEST_F(Verificacao, TempoAntesDe1970ValeZero) {
  escrever_arquivo(cliente / "velho.bin", "velho");
  // One day before 1970, which the record stores as 0.
  definir_tempo(cliente / "velho.bin", -86400);
  const Entrada e = entrada("velho");
  // A record with time 0 matches, so the file is trusted even though its content differs.
  escrever_arquivo(cliente / "velho.bin", "VELHO");
  definir_tempo(cliente / "velho.bin", -86400);
  // Size 5 and time 0 equal the rewritten file's metadata, so "VELHO" is trusted.
  auto r = verificar(false, {{"velho.bin", e}}, {{"velho.bin", ArquivoLocal{e.sha256, 5, 0}}});
  EXPECT_TRUE(r.pendentes.empty());
  EXPECT_EQ(r.novo["velho.bin"].modificado, 0u);
}

TEST_F(Verificacao, ArquivoIlegivelVaiParaPendentes) {
  escrever_arquivo(cliente / "trancado.bin", "trancado");
  ASSERT_EQ(chmod((cliente / "trancado.bin").c_str(), 0), 0);
  // Parent folders get every permission so the child can reach the file and fail only on reading
  // it.
  fs::permissions(pasta.caminho(), fs::perms::all, fs::perm_options::add);
  fs::permissions(cliente, fs::perms::all, fs::perm_options::add);
  const std::map<std::string, Entrada> arquivos = {{"trancado.bin", entrada("trancado")}};
  // Root reads every file, so the check runs in a child without privileges.
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    // Only root switches identity; exit 2 means the switch failed and 1 means a wrong result.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    auto app_filho = std::make_shared<teste::AplicacaoGravadora>();
    auto r = verificar_arquivos(app_filho, cliente, true, arquivos, {});
    // _exit skips atexit handlers and stdio flushing, so only the parent reports to the test
    // framework; the result travels in the exit status.
    _exit(r.pendentes.size() == 1 && r.novo.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(filho, &status, 0), filho);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Verificacao, EventosACadaCinquentaEAntesDeArquivoGrande) {
  // An empty manifest sends not even the opening event.
  EXPECT_TRUE(verificar(false, {}).novo.empty());
  EXPECT_TRUE(app->eventos().empty());

  std::map<std::string, Entrada> arquivos;
  char nome[16];
  for (int i = 0; i < 120; ++i) {
    std::snprintf(nome, sizeof nome, "f%03d", i);
    arquivos[nome] = entrada("x");
  }
  // f010 is exactly ARQUIVO_GRANDE bytes and gets no extra event, while f050 and f077 are one byte
  // over. Only these three exist on disk, so the other 117 are pending.
  const std::string limite(ARQUIVO_GRANDE, 'g');
  const std::string grande(ARQUIVO_GRANDE + 1, 'g');
  escrever_arquivo(cliente / "f010", limite);
  escrever_arquivo(cliente / "f050", grande);
  escrever_arquivo(cliente / "f077", grande);
  arquivos["f010"] = entrada(limite);
  arquivos["f050"] = entrada(grande);
  arquivos["f077"] = entrada(grande);
  auto r = verificar(true, arquivos);
  EXPECT_EQ(r.novo.size(), 3u);
  EXPECT_EQ(r.pendentes.size(), 117u);
  // Events come at entries 0, 50 and 100, plus one before hashing each oversized file; f050
  // coincides with the 50th-entry event, so it appears twice.
  EXPECT_EQ(
      verificando(*app),
      (std::vector<EventoVerificando>{
          {0, 120, "f000"}, {50, 120, "f050"}, {50, 120, "f050"}, {77, 120, "f077"}, {100, 120, "f100"}}));
  // A trusted large file is not read, so it sends no extra event.
  app->limpar();
  // The record from the pass above matches, so only the opening event is sent.
  verificar(false, {{"f077", arquivos["f077"]}}, {{"f077", r.novo["f077"]}});
  EXPECT_EQ(verificando(*app), (std::vector<EventoVerificando>{{0, 1, "f077"}}));
}

// Hashed on several cores at once, a pass gives the events, their order and the results of one
// pass in manifest order: large files among many small ones, some wrong, missing, of another
// size or a folder, with and without records to trust.
TEST_F(Verificacao, VariosNucleosDaoOsEventosEOsResultadosDaOrdemDoManifesto) {
  enum Tipo { CERTO, AUSENTE, CONTEUDO_ERRADO, TAMANHO_ERRADO, PASTA };
  struct Arquivo {
    std::string caminho;
    std::string conteudo;
    Tipo tipo;
  };
  std::vector<Arquivo> lista;
  for (int i = 0; i < 260; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "d%d/f%03d.bin", i / 100, i);
    // Five large files, two of them overridden below: f050 gets wrong content and f099 is absent.
    const bool grande = i == 3 || i == 50 || i == 51 || i == 99 || i == 200;
    const std::size_t tamanho =
        grande ? ARQUIVO_GRANDE + 1 + i : static_cast<std::size_t>(i) * 7919 % 300'000;
    std::string conteudo(tamanho, static_cast<char>('a' + i % 26));
    if (!conteudo.empty()) conteudo[tamanho / 2] = static_cast<char>(i);
    static constexpr Tipo TIPOS[] = {CERTO, AUSENTE,        CERTO, CONTEUDO_ERRADO,
                                     CERTO, TAMANHO_ERRADO, PASTA, CERTO};
    const Tipo tipo = i == 50 ? CONTEUDO_ERRADO : i == 99 ? AUSENTE : grande ? CERTO : TIPOS[i % 8];
    lista.push_back({nome, std::move(conteudo), tipo});
  }
  std::map<std::string, Entrada> arquivos;
  for (const auto& a : lista) {
    arquivos[a.caminho] = entrada(a.conteudo);
    switch (a.tipo) {
      case CERTO:
        escrever_arquivo(cliente / a.caminho, a.conteudo);
        break;
      case AUSENTE:
        break;
      case CONTEUDO_ERRADO:
        // Same size with other bytes, so only hashing can catch it.
        escrever_arquivo(cliente / a.caminho, std::string(a.conteudo.size(), '?'));
        break;
      case TAMANHO_ERRADO:
        // One byte longer than the manifest says.
        escrever_arquivo(cliente / a.caminho, a.conteudo + "+");
        break;
      case PASTA:
        fs::create_directories(cliente / a.caminho);
        break;
    }
  }
  // Records for every other right file, and a stale one that must not be trusted.
  std::map<std::string, ArquivoLocal> registrados;
  for (std::size_t i = 0; i < lista.size(); i += 2) {
    if (lista[i].tipo == CERTO)
      registrados[lista[i].caminho] =
          registro_de(cliente / lista[i].caminho, arquivos[lista[i].caminho].sha256);
  }
  // lista[4] is a right file at an even index, so it has a record; its time is now 1 ms off, and
  // it must not be trusted.
  registrados[lista[4].caminho].modificado += 1;

  for (bool tudo : {true, false}) {
    // What a pass in manifest order gives.
    std::vector<EventoVerificando> eventos;
    std::vector<std::string> esperados_pendentes;
    std::map<std::string, ArquivoLocal> esperado_novo;
    for (std::size_t i = 0; i < lista.size(); ++i) {
      const auto& a = lista[i];
      // The expected events follow one pass in manifest order: one every PASSO_PROGRESSO entries,
      // with the entry's index as `feito`.
      if (i % PASSO_PROGRESSO == 0) eventos.push_back({i, lista.size(), a.caminho});
      const auto registro = registrados.find(a.caminho);
      // Trusted only outside `tudo`, and only when the record equals one rebuilt from current
      // metadata.
      const bool confiado =
          !tudo && registro != registrados.end() &&
          campos(registro->second) == campos(registro_de(cliente / a.caminho, registro->second.sha256));
      // Absent, folder and wrong-size entries are expected to add no large-file event.
      const bool lido = a.tipo == CERTO || a.tipo == CONTEUDO_ERRADO;
      if (lido && !confiado && a.conteudo.size() > ARQUIVO_GRANDE)
        eventos.push_back({i, lista.size(), a.caminho});
      if (a.tipo == CERTO) {
        // Every right file gets a fresh record, whether trusted or hashed.
        esperado_novo[a.caminho] = registro_de(cliente / a.caminho, arquivos[a.caminho].sha256);
      } else {
        esperados_pendentes.push_back(a.caminho);
      }
    }
    // Three runs of the same pass, so any ordering that varies between runs of the parallel
    // hashing would show.
    for (int vez = 0; vez < 3; ++vez) {
      app->limpar();
      auto r = verificar(tudo, arquivos, registrados);
      EXPECT_EQ(verificando(*app), eventos) << tudo << " " << vez;
      EXPECT_EQ(pendentes(r), esperados_pendentes) << tudo << " " << vez;
      ASSERT_EQ(r.novo.size(), esperado_novo.size());
      for (const auto& [caminho, registro] : esperado_novo)
        EXPECT_EQ(campos(r.novo[caminho]), campos(registro)) << caminho;
    }
  }
}

}  // namespace
}  // namespace qv
