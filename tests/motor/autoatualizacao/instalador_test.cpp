/*
 * Exercises the installer stage of self-update. That stage picks the installer type from leading
 * bytes, quotes arguments by Windows rules, and builds the command line for each type and mode. It
 * writes the installer to a fresh folder under TMPDIR and starts it. updater_install runs these
 * steps in order: it checks the bytes, checks and writes the folder, runs the updater's exit hook,
 * then starts the program. The disk tests use a fixture that points TMPDIR at a private temporary
 * folder and counts exit-hook calls. That count shows how far each failing call got.
 */
#include "patcher/autoatualizacao/instalador.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "apoio/pasta_temporaria.hpp"
#include "apoio/usuario_teste.hpp"

namespace {

using qv::ModoInstalacao;
using qv::TipoInstalador;
using Lista = std::vector<std::string>;

// tipo_do_instalador classifies these eight bytes, and anything that begins with them, as an MSI
// package. Tests append a body to them to build a package.
const std::string MSI = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// .value() throws on a bad version, so this helper is only for literal versions known to parse.
qv::VersaoSemantica versao(std::string_view texto) { return qv::analisar_versao(texto).value(); }

// The prefix match is exact and case-sensitive. Lower-case `mz` fails, and seven of the eight MSI
// bytes give no type.
TEST(Instalador, TipoPelosPrimeirosBytes) {
  const struct {
    std::string bytes;
    std::optional<TipoInstalador> tipo;
  } casos[] = {
      {"MZ", TipoInstalador::executavel},
      {"MZ\x90\x00resto", TipoInstalador::executavel},
      {MSI, TipoInstalador::msi},
      {MSI + "corpo", TipoInstalador::msi},
      {MSI.substr(0, 7), std::nullopt},
      {"M", std::nullopt},
      {"mz", std::nullopt},
      {"", std::nullopt},
      {"\x7f"
       "ELF",
       std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(qv::tipo_do_instalador(c.bytes), c.tipo) << c.bytes;
}

// An argument is wrapped in quotes when it is empty, holds a space or tab, or starts with `/`. A
// lone quote with no whitespace stays as it is. Backslashes are doubled only where a quote follows
// them. So a trailing backslash before the closing quote doubles, and in `a\"b c` the backslash
// doubles and the quote is escaped. `a\\b c` keeps its two backslashes.
TEST(Instalador, RegraDeAspasDoWindows) {
  const std::pair<std::string, std::string> casos[] = {
      {"simples", "simples"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"/x", R"("/x")"},
      {R"(sem"espaco)", R"(sem"espaco)"},
      {R"(c:\pasta\)", R"(c:\pasta\)"},
      {R"(c:\minha pasta\)", R"("c:\minha pasta\\")"},
      {R"(diz "oi")", R"("diz \"oi\"")"},
      {R"(a\"b c)", R"("a\\\"b c")"},
      {R"(a\\b c)", R"("a\\b c")"},
  };
  for (const auto& [entrada, esperado] : casos)
    EXPECT_EQ(qv::citar_argumento_windows(entrada), esperado) << entrada;
}

// For an executable, /P (passive), /S (silent) or no flag (basic) comes first, then /UPDATE. When
// a restart is wanted, /R and /ARGS follow with the app's arguments after the first, each
// Windows-quoted; a list of zero or one argument leaves /ARGS bare. Extra installer arguments
// always come last, and without a restart they follow /UPDATE directly. For MSI, msiexec.exe sits
// under SYSTEMROOT\System32 when given, and bare otherwise. The package path is quoted,
// /promptrestart is always present and extras precede AUTOLAUNCHAPP. LAUNCHAPPARGS joins the
// arguments with spaces and doubles each inner quote.
TEST(Instalador, ParametrosPorTipoEModo) {
  const std::filesystem::path arquivo = "/tmp/Quorvaline-1.1.0-updater-abc123/Quorvaline-1.1.0-installer.exe";
  const struct {
    TipoInstalador tipo;
    ModoInstalacao modo;
    Lista argumentos;
    Lista extras;
    bool reiniciar;
    const char* systemroot;
    std::string programa;
    Lista parametros;
  } casos[] = {
      {TipoInstalador::executavel,
       ModoInstalacao::passivo,
       {"/opt/quorvaline"},
       {},
       true,
       nullptr,
       arquivo.string(),
       {"/P", "/UPDATE", "/R", "/ARGS"}},
      {TipoInstalador::executavel,
       ModoInstalacao::passivo,
       {},
       {},
       true,
       nullptr,
       arquivo.string(),
       {"/P", "/UPDATE", "/R", "/ARGS"}},
      {TipoInstalador::executavel,
       ModoInstalacao::silencioso,
       {"q", "a b", "x"},
       {"/D=c"},
       true,
       nullptr,
       arquivo.string(),
       {"/S", "/UPDATE", "/R", "/ARGS", R"("a b")", "x", "/D=c"}},
      {TipoInstalador::executavel,
       ModoInstalacao::basico,
       {"q", "x"},
       {},
       true,
       nullptr,
       arquivo.string(),
       {"/UPDATE", "/ARGS", "x"}},
      {TipoInstalador::executavel,
       ModoInstalacao::passivo,
       {"q", "x"},
       {"E"},
       false,
       nullptr,
       arquivo.string(),
       {"/P", "/UPDATE", "E"}},
      {TipoInstalador::msi,
       ModoInstalacao::passivo,
       {"q"},
       {},
       true,
       "C:\\Windows",
       "C:\\Windows\\System32\\msiexec.exe",
       {"/i", "\"" + arquivo.string() + "\"", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS="")"}},
      {TipoInstalador::msi,
       ModoInstalacao::silencioso,
       {"q", "a b", R"(diz "oi")"},
       {"P=1"},
       true,
       nullptr,
       "msiexec.exe",
       {"/i", "\"" + arquivo.string() + "\"", "/quiet", "/promptrestart", "P=1", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS="a b diz ""oi""")"}},
      {TipoInstalador::msi,
       ModoInstalacao::basico,
       {"q"},
       {},
       false,
       nullptr,
       "msiexec.exe",
       {"/i", "\"" + arquivo.string() + "\"", "/qb+", "/promptrestart"}},
  };
  for (const auto& c : casos) {
    // A new Updater for each case, so one row's mode and extras never reach the next.
    qv::Updater updater{.produto = "Quorvaline", .argumentos = c.argumentos};
    updater.configuracao.modo = c.modo;
    updater.configuracao.argumentos_instalador = c.extras;
    const qv::Atualizacao oferta{
        .updater = updater, .versao = versao("1.1.0"), .reiniciar_apos = c.reiniciar};
    // SYSTEMROOT is passed as a parameter here, so the environment plays no part in these rows.
    const auto comando = qv::montar_comando_instalador(c.tipo, oferta, arquivo, c.systemroot);
    EXPECT_EQ(comando.programa.string(), c.programa);
    EXPECT_EQ(comando.parametros, c.parametros);
  }
}

// Members initialise in declaration order. The temporary folder must exist before TMPDIR points at
// it, and the updater, whose exit hook counts into `ganchos`, must exist before the offer that is
// built from it.
class InstaladorEmDisco : public ::testing::Test {
 protected:
  qv::teste::PastaTemporaria temporaria;
  qv::teste::VariavelAmbiente tmpdir{"TMPDIR", temporaria.caminho().c_str()};
  int ganchos = 0;
  const qv::Updater updater{.produto = "Quorvaline", .gancho_saida = [this] { ++ganchos; }};
  const qv::Atualizacao oferta{.updater = updater, .versao = versao("1.1.0")};

  // The folders escrever_instalador made in `pasta`.
  static std::size_t pastas_de_instalador(const std::filesystem::path& pasta) {
    // The bool from starts_with adds 0 or 1, so only folders with this product and version prefix
    // are counted.
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(pasta))
      n += e.path().filename().string().starts_with("Quorvaline-1.1.0-updater-");
    return n;
  }

  // Every entry directly under the temporary folder, whatever its name.
  std::vector<std::filesystem::path> pastas() const {
    std::vector<std::filesystem::path> r;
    for (const auto& e : std::filesystem::directory_iterator(temporaria.caminho())) r.push_back(e.path());
    return r;
  }
};

// escrever_instalador writes the given bytes without checking them against the type. It names the
// file by product, version and the type's extension, and sets the owner's execute bit. It does not
// run the exit hook.
TEST_F(InstaladorEmDisco, EscrevePastaEArquivoComOsNomesDoProduto) {
  for (auto [tipo, extensao] :
       {std::pair{TipoInstalador::executavel, ".exe"}, std::pair{TipoInstalador::msi, ".msi"}}) {
    auto arquivo = qv::escrever_instalador("MZ conteudo", tipo, oferta);
    ASSERT_TRUE(arquivo) << arquivo.error();
    EXPECT_EQ(arquivo->parent_path().parent_path(), temporaria.caminho());
    EXPECT_TRUE(std::regex_match(arquivo->parent_path().filename().string(),
                                 std::regex("Quorvaline-1\\.1\\.0-updater-[A-Za-z0-9]{6}")))
        << *arquivo;
    EXPECT_EQ(arquivo->filename().string(), std::string("Quorvaline-1.1.0-installer") + extensao);
    EXPECT_EQ(qv::teste::ler_arquivo(*arquivo), "MZ conteudo");
    struct stat st {};
    ASSERT_EQ(::stat(arquivo->c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
  }
  EXPECT_EQ(pastas().size(), 2u) << "each installation gets a folder of its own";
  EXPECT_EQ(ganchos, 0);
}

// An empty or relative TMPDIR is ignored, as for the base folder: the installer, which is then
// run, never lands under the working folder.
TEST_F(InstaladorEmDisco, TmpdirVazioOuRelativoEIgnorado) {
  namespace fs = std::filesystem;
  // Switching to the temporary folder means a relative TMPDIR would resolve inside it, so any use
  // of `relativa` would show up there.
  qv::teste::PastaDeTrabalho na_temporaria(temporaria.caminho());
  fs::create_directory(temporaria / "relativa");
  for (const char* valor : {"", "relativa", "./relativa"}) {
    SCOPED_TRACE(valor);
    qv::teste::VariavelAmbiente relativo{"TMPDIR", valor};
    auto arquivo = qv::escrever_instalador("MZ conteudo", TipoInstalador::executavel, oferta);
    if (!arquivo) {
      ADD_FAILURE() << arquivo.error();
      continue;
    }
    // An empty or relative TMPDIR falls back to /tmp.
    EXPECT_EQ(arquivo->parent_path().parent_path(), fs::path("/tmp"));
    // Removed at once so that no folders are left in /tmp.
    fs::remove_all(arquivo->parent_path());
  }
  // Proves that no call used the relative folder.
  EXPECT_TRUE(fs::is_empty(temporaria / "relativa"));
}

// The installer is run by its path after it is written: a temporary folder in which another
// user could move the installer's folder away and put one of their own in its place is refused
// before anything is written, by the same check as the way to the no-home base folder. Every
// case here holds for any user: the folders are this user's own.
TEST_F(InstaladorEmDisco, TemporariaQueOutroUsuarioPoderiaTrocarERecusadaSemEscreverNada) {
  namespace fs = std::filesystem;
  const fs::path real = temporaria / "real";
  const fs::path link = temporaria / "link";
  const fs::path aberta = temporaria / "aberta";
  const fs::path comum = temporaria / "comum";
  const fs::path arquivo = temporaria / "arquivo";
  // Every mode set outright: a umask such as 002 would open the folders to the group.
  for (const auto& p : {real, aberta, comum}) {
    fs::create_directories(p / "dentro");
    fs::permissions(p / "dentro", fs::perms::owner_all);
  }
  // `real` is private and `link` points to it, so only the symbolic link itself can cause a
  // refusal.
  fs::permissions(real, fs::perms::owner_all);
  fs::create_directory_symlink(real, link);
  // World-writable without the sticky bit, so another user could rename entries in it.
  fs::permissions(aberta, fs::perms::all);
  // World-writable with the sticky bit, like /tmp, which is accepted.
  fs::permissions(comum, fs::perms::all | fs::perms::sticky_bit);
  qv::teste::escrever_arquivo(arquivo, "x");
  // No msiexec here, so an MSI package that is written cannot be started and the call returns.
  qv::teste::VariavelAmbiente raiz{"SYSTEMROOT", nullptr};
  // The refusal ends in this message, in the language the code reports in, for folders that others
  // could swap.
  const std::string troca = ": outros usuários podem trocar o que há nela.";
  const struct {
    const char* comportamento;
    fs::path tmpdir;
    // A path under the second-to-last case's `tmpdir` may differ from where the folder lands: for
    // a plain file, the check is made on the file and the expected location is the temporary
    // folder.
    fs::path onde_escreveria;  // where the installer's folder would be made
    std::string erro;          // empty: it is made there
  } casos[] = {
      {"link para uma pasta do próprio usuário", link, real,
       "Não posso usar " + link.string() + ": é um link simbólico."},
      {"link mais acima no caminho", link / "dentro", real / "dentro",
       "Não posso usar " + link.string() + ": é um link simbólico."},
      {"pasta do próprio usuário aberta a todos sem sticky, 0777", aberta, aberta,
       "Não posso usar " + aberta.string() + troca},
      {"pasta privada dentro de uma aberta a todos sem sticky", aberta / "dentro", aberta / "dentro",
       "Não posso usar " + aberta.string() + troca},
      {"um arquivo", arquivo, temporaria.caminho(),
       "Não posso usar " + arquivo.string() + ": não é uma pasta."},
      {"pasta aberta a todos com sticky, como /tmp", comum, comum, ""},
      {"pasta privada dentro de uma com sticky", comum / "dentro", comum / "dentro", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.comportamento);
    qv::teste::VariavelAmbiente outro{"TMPDIR", c.tmpdir.c_str()};
    // MSI bytes are used so that every accepted case gets as far as writing and then fails to
    // start.
    auto r = qv::updater_install(oferta, MSI + "pacote");
    ASSERT_FALSE(r);
    if (c.erro.empty()) {
      // Written and then not started, which leaves only its folder behind.
      EXPECT_EQ(r.error().mensagem, "No such file or directory (os error 2)");
      // The one accepted folder is in the expected place, which also shows that the exit hook ran
      // before the failed start.
      EXPECT_EQ(pastas_de_instalador(c.onde_escreveria), 1u);
      continue;
    }
    EXPECT_EQ(r.error().mensagem, c.erro);
    // The refusal comes before writing, so no installer folder exists there.
    EXPECT_EQ(pastas_de_instalador(c.onde_escreveria), 0u);
  }
  EXPECT_EQ(ganchos, 2) << "the exit clean-up runs only where the file was written";
  EXPECT_EQ(qv::teste::ler_arquivo(arquivo), "x");
}

// The same where another user owns the temporary folder, which only root can set up.
TEST_F(InstaladorEmDisco, TemporariaDeOutroUsuarioERecusadaSemEscreverNada) {
  namespace fs = std::filesystem;
  // Setting another owner with chown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "só root cria pastas de outro usuário";
  const auto outro = qv::teste::usuario_sem_registro();
  ASSERT_TRUE(outro.has_value());
  const fs::path alheia = temporaria / "alheia";
  fs::create_directories(alheia / "dentro");
  fs::permissions(alheia, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // The mode is 0755, so ownership alone is what makes the folder refused.
  ASSERT_EQ(::chown(alheia.c_str(), *outro, *outro), 0);
  const std::string recusa = "Não posso usar " + alheia.string() + ": pertence a outro usuário.";
  qv::teste::VariavelAmbiente raiz{"SYSTEMROOT", nullptr};
  // A private folder inside the foreign one is refused too, and the message names the outer
  // folder.
  for (const fs::path& tmpdir : {alheia, alheia / "dentro"}) {
    SCOPED_TRACE(tmpdir);
    qv::teste::VariavelAmbiente outra{"TMPDIR", tmpdir.c_str()};
    auto r = qv::updater_install(oferta, MSI + "pacote");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, recusa);
    EXPECT_EQ(pastas_de_instalador(tmpdir), 0u);
  }
  EXPECT_EQ(ganchos, 0);
}

TEST_F(InstaladorEmDisco, PastaTemporariaInacessivelDaOErroDoSistema) {
  // A TMPDIR that does not exist fails in the filesystem, and the OS error text is passed through.
  qv::teste::VariavelAmbiente outro{"TMPDIR", (temporaria / "nao-existe").c_str()};
  auto r = qv::updater_install(oferta, "MZ");
  ASSERT_FALSE(r);
  // Only the `(os error N)` form is checked, because the message before it depends on the system.
  EXPECT_NE(r.error().mensagem.find("(os error "), std::string::npos) << r.error().mensagem;
  EXPECT_EQ(ganchos, 0) << "the exit clean-up runs only once the file is written";
}

// A shell script, an ELF file, a zip archive and empty input all fail the byte check with the same
// message, before any folder is made or the hook runs.
TEST_F(InstaladorEmDisco, BytesQueNaoSaoInstaladorNaoEscrevemNada) {
  for (const std::string bytes : {"", "#!/bin/sh\n",
                                  "\x7f"
                                  "ELF",
                                  "PK\x03\x04"}) {
    auto r = qv::updater_install(oferta, bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, "invalid updater binary format");
  }
  EXPECT_TRUE(pastas().empty());
  EXPECT_EQ(ganchos, 0);
}

// The order of steps is write, exit hook, failed start, then deletion of the file. The folder is
// not removed.
TEST_F(InstaladorEmDisco, InicioFalhoApagaOArquivoDepoisDaLimpeza) {
  // Here msiexec does not exist, so an MSI package cannot be started.
  qv::teste::VariavelAmbiente raiz{"SYSTEMROOT", nullptr};
  auto r = qv::updater_install(oferta, MSI + "pacote");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensagem, "No such file or directory (os error 2)");
  EXPECT_EQ(ganchos, 1);
  const auto p = pastas();
  ASSERT_EQ(p.size(), 1u) << "the folder stays";
  EXPECT_TRUE(std::filesystem::is_empty(p[0])) << "the installer file is deleted";
}

// iniciar_instalador passes the parameters to the program as a list, with no shell. So `$(touch
// perigo)` is not expanded and `a b;c` arrives as one argument.
TEST_F(InstaladorEmDisco, IniciaOProgramaComAListaDeParametrosSemShellNosParametros) {
  const auto registro = temporaria / "argumentos";
  const auto script = temporaria / "script";
  // First line "MZ…": not a valid executable header, so it runs as a script.
  qv::teste::escrever_arquivo(script, "MZ=1\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                          registro.string() + ".tmp'\nmv '" + registro.string() + ".tmp' '" +
                                          registro.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto r = qv::iniciar_instalador({script, {"/P", "$(touch perigo)", "a b;c"}});
  ASSERT_TRUE(r) << r.error();
  // The poll waits at most 500 × 10 ms, that is 5 s, because the program runs detached.
  for (int i = 0; i < 500 && !std::filesystem::exists(registro); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(qv::teste::ler_arquivo(registro), "/P\n$(touch perigo)\na b;c\n");
  EXPECT_FALSE(std::filesystem::exists(temporaria / "perigo"));
  // Starting a program that does not exist returns the OS error text as a plain string.
  auto falho = qv::iniciar_instalador({temporaria / "ausente", {}});
  ASSERT_FALSE(falho);
  EXPECT_EQ(falho.error(), "No such file or directory (os error 2)");
}

}  // namespace
