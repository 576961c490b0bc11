/*
 * Tests how the local base folder is resolved and checked, and how the state file is saved and
 * read back. The fixture points LOCALAPPDATA at a fresh temporary folder, so `pasta_base` and the
 * state calls work inside it. `resolver_pasta_base` takes an `AmbienteDados` built by hand, so
 * each source (LOCALAPPDATA, XDG_DATA_HOME, HOME, the passwd home, TMPDIR, the default temporary
 * folder) can vary without touching the process environment. The temporary-folder cases share
 * `conferir_temporaria`, which snapshots the tree with `retrato` so a refusal can be shown to
 * change nothing. The reading tests feed crafted contents and expect the empty state rather than
 * an error.
 */
#include "patcher/atualizacao/estado_local.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "apoio/pasta_temporaria.hpp"
#include "apoio/usuario_teste.hpp"

namespace {

using qv::teste::escrever_arquivo;
using qv::teste::ler_arquivo;
using qv::teste::PastaTemporaria;
using qv::teste::retrato;
using qv::teste::VariavelAmbiente;

// True only when all three fields are empty; every unreadable or refused state file must load as
// this.
bool vazio(const qv::EstadoLocal& e) {
  return e.versao.empty() && e.executavel.empty() && e.arquivos.empty();
}

// Members initialize in declaration order, so `pasta` exists before `local` sets LOCALAPPDATA to
// its path. `base` and `arquivo` are the paths that setting should produce.
class EstadoLocal : public ::testing::Test {
 protected:
  PastaTemporaria pasta;
  VariavelAmbiente local{"LOCALAPPDATA", pasta.caminho().c_str()};
  std::filesystem::path base = pasta / "Quorvaline";
  std::filesystem::path arquivo = base / "estado.json";
};

TEST_F(EstadoLocal, PastasSobLocalAppData) {
  // `pasta_base` reads the real environment, so with LOCALAPPDATA set by the fixture it lands on
  // pasta/Quorvaline.
  EXPECT_EQ(qv::pasta_base(), base);
  EXPECT_EQ(qv::pasta_cliente(base), base / "cliente");
  EXPECT_EQ(qv::caminho_estado(base), arquivo);
  {
    // Without LOCALAPPDATA the folder is the user's own data folder, not one in the temporary
    // folder that every user of the machine shares.
    VariavelAmbiente sem{"LOCALAPPDATA", nullptr};
    // XDG_DATA_HOME is cleared as well, since it would otherwise win over HOME.
    VariavelAmbiente xdg{"XDG_DATA_HOME", nullptr};
    VariavelAmbiente home{"HOME", (pasta / "casa").c_str()};
    // With neither variable, HOME gives the XDG default layout, HOME/.local/share.
    EXPECT_EQ(qv::pasta_base(), pasta / "casa/.local/share/Quorvaline");
  }
  // An empty or relative LOCALAPPDATA is ignored, as if unset: it would put the client
  // wherever the launcher was started.
  for (const char* ignorado : {"", "relativa", "./relativa"}) {
    SCOPED_TRACE(ignorado);
    VariavelAmbiente valor{"LOCALAPPDATA", ignorado};
    // An absolute XDG_DATA_HOME is set so the expected path shows LOCALAPPDATA was skipped, not
    // used.
    VariavelAmbiente xdg{"XDG_DATA_HOME", (pasta / "dados").c_str()};
    EXPECT_EQ(qv::pasta_base(), pasta / "dados/Quorvaline");
  }
  // Resolving only computes paths: neither the LOCALAPPDATA base nor the fake home is created.
  EXPECT_FALSE(std::filesystem::exists(base));
  EXPECT_FALSE(std::filesystem::exists(pasta / "casa"));
}

// Folds the result into one comparable string, with errors prefixed by "erro: ", so a failing
// EXPECT_EQ prints the error message instead of just a mismatch.
std::string texto(const std::expected<std::filesystem::path, std::string>& r) {
  return r ? r->string() : "erro: " + r.error();
}

// Every variable that names a folder counts only with an absolute path. The web view's data
// lies by the same rule beside the base folder, in a folder named after the identifier.
TEST(PastaBase, VemDoAmbienteNaOrdemLocalAppDataXdgHomeRegistroTemporaria) {
  namespace fs = std::filesystem;
  using std::nullopt;
  using Valor = std::optional<std::string>;
  PastaTemporaria pasta;
  // Used both for the "-uid" suffix of temporary-folder names and for the ownership checked on the
  // folders made.
  const uid_t eu = ::geteuid();
  const fs::path tmp = pasta / "tmp", padrao = pasta / "padrao";
  // Modes set outright, so the umask (002 for many users) cannot open them to the group.
  for (const auto& p : {tmp, padrao}) {
    fs::create_directory(p);
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  // Folders in a temporary folder carry the user's id, e.g. uid 1000 gives tmp/Quorvaline-1000, so
  // users sharing it get separate names.
  const std::string sufixo = "-" + std::to_string(eu);
  const fs::path em_tmp = tmp / ("Quorvaline" + sufixo), em_padrao = padrao / ("Quorvaline" + sufixo);
  // The TMPDIR value most rows use; rows that test TMPDIR itself replace it.
  const Valor t = tmp.string();
  // Each row lists the five sources in the order they are tried, the expected path, and whether
  // the passwd home must be asked for. The lookup is wanted only once LOCALAPPDATA, XDG and HOME
  // are all absent, empty or relative. A trailing slash in HOME ("/h/") still yields a single
  // separator. When every home is unusable, TMPDIR and then `temporaria_padrao` give a per-uid
  // folder.
  const struct {
    const char* descricao;
    Valor localappdata, xdg, home, registrada, tmpdir;
    fs::path esperada;
    bool pede_registro;
  } casos[] = {
      {"LOCALAPPDATA vence tudo", "/l", "/x", "/h", "/r", t, "/l/Quorvaline", false},
      {"LOCALAPPDATA vazio é ignorado", "", "/x", "/h", "/r", t, "/x/Quorvaline", false},
      {"LOCALAPPDATA relativo é ignorado", "l", "/x", "/h", "/r", t, "/x/Quorvaline", false},
      {"LOCALAPPDATA relativo com ./ é ignorado", "./l", nullopt, "/h", "/r", t, "/h/.local/share/Quorvaline",
       false},
      {"XDG absoluto", nullopt, "/x", "/h", "/r", t, "/x/Quorvaline", false},
      {"XDG absoluto sem casa nenhuma", nullopt, "/x", nullopt, nullopt, t, "/x/Quorvaline", false},
      {"XDG relativo é ignorado", nullopt, "x", "/h", "/r", t, "/h/.local/share/Quorvaline", false},
      {"XDG vazio é ignorado", nullopt, "", "/h", "/r", t, "/h/.local/share/Quorvaline", false},
      {"sem XDG", nullopt, nullopt, "/h/", "/r", t, "/h/.local/share/Quorvaline", false},
      {"HOME relativo é ignorado", nullopt, nullopt, "h", "/r", t, "/r/.local/share/Quorvaline", true},
      {"HOME vazio é ignorado", nullopt, nullopt, "", "/r", t, "/r/.local/share/Quorvaline", true},
      {"sem HOME: o registro do usuário", nullopt, nullopt, nullopt, "/r", t, "/r/.local/share/Quorvaline",
       true},
      {"sem HOME nem registro: TMPDIR", nullopt, nullopt, nullopt, nullopt, t, em_tmp, true},
      {"registro com casa relativa", nullopt, "x", "h", "r", t, em_tmp, true},
      {"registro com casa vazia", nullopt, nullopt, nullopt, "", t, em_tmp, true},
      {"sem casa, TMPDIR relativo é ignorado", nullopt, nullopt, nullopt, nullopt, "reltmp", em_padrao, true},
      {"sem casa, TMPDIR vazio é ignorado", nullopt, nullopt, nullopt, nullopt, "", em_padrao, true},
      {"sem casa nem TMPDIR", nullopt, nullopt, nullopt, nullopt, nullopt, em_padrao, true},
      {"tudo relativo", "l", "x", "h", "r", "t", em_padrao, true},
  };
  // The same place under another name: "Quorvaline" gives way to the identifier.
  auto como_web = [](const fs::path& pasta) {
    // `substr(10)` drops the ten characters of the base name and keeps any "-uid" suffix. So
    // tmp/Quorvaline-1000 becomes tmp/com.exemplo.web-1000, and /x/Quorvaline becomes
    // /x/com.exemplo.web.
    return pasta.parent_path() / ("com.exemplo.web" + pasta.filename().string().substr(10));
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    // Folders left by an earlier row are removed, so the existence checks below reflect this row
    // alone.
    for (const auto& p : {em_tmp, em_padrao}) {
      fs::remove_all(p);
      fs::remove_all(como_web(p));
    }
    // Counts calls to `home_registrada`. The passwd lookup is a callback so it can be made only
    // when needed and counted.
    int pedidos = 0;
    const qv::AmbienteDados ambiente{
        .localappdata = c.localappdata,
        .xdg_data_home = c.xdg,
        .home = c.home,
        .home_registrada =
            [&] {
              ++pedidos;
              return c.registrada;
            },
        .tmpdir = c.tmpdir,
        .temporaria_padrao = padrao,
        .usuario = eu,
    };
    EXPECT_EQ(texto(qv::resolver_pasta_base(ambiente)), c.esperada.string());
    // The lookup happens exactly once when needed, and not at all when an earlier source wins.
    EXPECT_EQ(pedidos, c.pede_registro ? 1 : 0);
    // The web view's folder follows the same choice of place, with the identifier in place of the
    // base name.
    EXPECT_EQ(texto(qv::resolver_pasta_dados(ambiente, "com.exemplo.web")), como_web(c.esperada).string());
    // Only a folder in the temporary folder is made at once, and only this user may enter it.
    for (const auto& p : {em_tmp, em_padrao}) {
      // Only the per-uid folder this row resolves to may exist. It is the only kind of folder made
      // during resolution.
      const bool esperada = c.esperada == p;
      EXPECT_EQ(fs::exists(p), esperada) << p;
      EXPECT_EQ(fs::exists(como_web(p)), esperada) << como_web(p);
      if (!esperada) continue;
      for (const auto& q : {p, como_web(p)}) {
        // `lstat` is used so a link in that place would be seen as a link, not as the folder it
        // leads to. The folder must be a directory, mode exactly 0700, owned by this uid.
        struct stat info {};
        ASSERT_EQ(::lstat(q.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, eu);
      }
    }
  }
  // A relative TMPDIR is never acted on, neither under the test folder nor under the working
  // directory.
  EXPECT_FALSE(fs::exists(pasta / "reltmp"));
  EXPECT_FALSE(fs::exists("reltmp"));
}

TEST(PastaBase, SemLocalAppDataNemXdgNemHomeVemDoRegistroDoUsuario) {
  VariavelAmbiente local{"LOCALAPPDATA", nullptr};
  // A relative XDG_DATA_HOME counts as unset, so with HOME gone the real passwd entry decides.
  VariavelAmbiente xdg{"XDG_DATA_HOME", "relativa"};
  VariavelAmbiente home{"HOME", nullptr};
  // The expected path comes from the same system lookup the resolver is meant to use.
  const passwd* registro = ::getpwuid(::geteuid());
  ASSERT_NE(registro, nullptr);
  EXPECT_EQ(qv::pasta_base(), std::filesystem::path(registro->pw_dir) / ".local/share/Quorvaline");
  // Once XDG_DATA_HOME is absolute it wins again over the passwd home.
  VariavelAmbiente xdg_absoluto{"XDG_DATA_HOME", "/dados"};
  EXPECT_EQ(qv::pasta_base(), std::filesystem::path("/dados/Quorvaline"));
}

// The folder in the temporary folder, for a user with no home, and what stands on the way to
// it. Each case sets up `raiz` (the temporary folder is raiz/tmp unless the case names another)
// and expects the folder taken, or refused with nothing changed.
struct CasoTemporaria {
  const char* descricao;
  // Runs after `raiz/tmp` has been recreated at 0755, and builds whatever should stand in the way.
  std::function<void()> preparar;
  // The TMPDIR handed to the resolver; it need not exist.
  std::filesystem::path temporaria;
  std::string erro;  // empty: taken
};

// Empties `raiz`, recreates `tmp`, runs the case's setup, snapshots the tree, then resolves. Only
// TMPDIR and the uid are given, so no home source can win. It then checks either the folder taken
// or the exact refusal with an unchanged tree.
void conferir_temporaria(const PastaTemporaria& raiz, const CasoTemporaria& c) {
  namespace fs = std::filesystem;
  SCOPED_TRACE(c.descricao);
  // Only the contents are removed; `raiz` itself stays, as every case's paths are built from it.
  for (const auto& item : fs::directory_iterator(raiz.caminho())) fs::remove_all(item.path());
  // 0755 outright: under a umask such as 002 it would be open to the group, and refused.
  fs::create_directory(raiz / "tmp");
  fs::permissions(raiz / "tmp", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  c.preparar();
  // The snapshot comes after `preparar`, so only changes made by the resolver can make it differ.
  const std::string antes = retrato(raiz.caminho());
  const uid_t eu = ::geteuid();
  // The designated initializer leaves every other source at its default, so no LOCALAPPDATA, XDG,
  // HOME or passwd home is offered.
  const qv::AmbienteDados sem_casa{.tmpdir = c.temporaria.string(), .usuario = eu};
  const auto r = qv::resolver_pasta_base(sem_casa);
  // The spelling of `temporaria` is kept, so "fundo/./t/" yields "fundo/./t/Quorvaline-uid" as the
  // expected text.
  const fs::path propria = c.temporaria / ("Quorvaline-" + std::to_string(eu));
  if (c.erro.empty()) {
    EXPECT_EQ(texto(r), propria.string());
    struct stat info {};
    ASSERT_EQ(::lstat(propria.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only group and others write bits (022) are checked, because an existing 0755 folder of the
    // user's is accepted as it is.
    EXPECT_EQ(info.st_mode & 022, 0u);
  } else {
    EXPECT_EQ(texto(r), "erro: " + c.erro);
    // Nothing is changed: no mode set, no link followed, nothing made in its place.
    EXPECT_EQ(retrato(raiz.caminho()), antes);
  }
}

// Every case here holds for any user: the folders are this user's own, and the ones above the
// test's temporary folder are root's or this user's.
TEST(PastaBase, PastaNaTemporariaQueNaoEPropriaERecusadaEFicaComoEstava) {
  namespace fs = std::filesystem;
  PastaTemporaria raiz;
  const uid_t eu = ::geteuid();
  const fs::path tmp = raiz / "tmp";
  const fs::path propria = tmp / ("Quorvaline-" + std::to_string(eu));
  // An existing own folder with a state file in it, then given `modo`. The file gives the snapshot
  // content that would change if the folder were replaced.
  auto pasta_com_modo = [&](fs::perms modo) {
    fs::create_directory(propria);
    escrever_arquivo(propria / "estado.json", "{}");
    fs::permissions(propria, modo);
  };
  // A folder of this user's at `pasta` with `modo`, holding the temporary folder "t".
  auto acima = [&](const fs::path& pasta, fs::perms modo) {
    fs::create_directories(pasta / "t");
    fs::permissions(pasta / "t", fs::perms::owner_all);
    fs::permissions(pasta, modo);
  };
  // Refusals about the per-uid folder itself share this prefix; refusals about folders above it
  // name that folder instead.
  const std::string recusa = "Não posso usar " + propria.string() + ": ";
  const auto aberta = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
  // Own folders are refused only when group or others may write, sticky bit or not. Anything not a
  // real directory is refused, even a link to a good folder. The temporary folder may be open to
  // all only with the sticky bit, as /tmp is. A missing folder gives the creation error. A link,
  // file or open non-sticky folder higher in the path is named in the error.
  const CasoTemporaria casos[] = {
      {"ainda não existe", [] {}, tmp, ""},
      {"já é do usuário, 0700", [&] { pasta_com_modo(fs::perms::owner_all); }, tmp, ""},
      {"já é do usuário, 0755", [&] { pasta_com_modo(aberta); }, tmp, ""},
      {"aberta a todos, 0777", [&] { pasta_com_modo(fs::perms::all); }, tmp,
       recusa + "outros usuários podem escrever nela."},
      {"aberta ao grupo, 0770", [&] { pasta_com_modo(fs::perms::owner_all | fs::perms::group_all); }, tmp,
       recusa + "outros usuários podem escrever nela."},
      {"aberta a todos com sticky, 01777", [&] { pasta_com_modo(fs::perms::all | fs::perms::sticky_bit); },
       tmp, recusa + "outros usuários podem escrever nela."},
      {"link para uma pasta do usuário",
       [&] {
         fs::create_directory(tmp / "alvo");
         fs::permissions(tmp / "alvo", fs::perms::owner_all);
         // The target is an acceptable 0700 folder, yet the link itself is refused: the named path
         // must be the folder.
         fs::create_directory_symlink(tmp / "alvo", propria);
       },
       tmp, recusa + "não é uma pasta."},
      {"link para nada", [&] { fs::create_directory_symlink(tmp / "nada", propria); }, tmp,
       recusa + "não é uma pasta."},
      {"um arquivo", [&] { escrever_arquivo(propria, "de alguém"); }, tmp, recusa + "não é uma pasta."},
      {"pasta temporária com sticky, 01777, como /tmp",
       [&] { fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit); }, tmp, ""},
      {"pasta temporária aberta a todos sem sticky, 0777", [&] { fs::permissions(tmp, fs::perms::all); }, tmp,
       "Não posso usar " + tmp.string() + ": outros usuários podem trocar o que há nela."},
      {"pasta temporária aberta ao grupo sem sticky, 0775",
       [&] { fs::permissions(tmp, aberta | fs::perms::group_write); }, tmp,
       "Não posso usar " + tmp.string() + ": outros usuários podem trocar o que há nela."},
      {"pasta temporária aberta só aos outros sem sticky, 0757",
       [&] { fs::permissions(tmp, aberta | fs::perms::others_write); }, tmp,
       "Não posso usar " + tmp.string() + ": outros usuários podem trocar o que há nela."},
      {"sem pasta temporária", [&] { fs::remove(tmp); }, tmp,
       "Não consegui criar " + propria.string() + ": No such file or directory (os error 2)"},
      {"sem uma pasta mais acima", [] {}, raiz / "nada/t",
       "Não consegui criar " + (raiz / "nada/t/Quorvaline-").string() + std::to_string(eu) +
           ": No such file or directory (os error 2)"},
      {"pasta temporária é um link para uma pasta com sticky",
       [&] {
         fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
         // The link's target is acceptable as a temporary folder, but a link given as TMPDIR is
         // refused outright.
         fs::create_directory_symlink(tmp, raiz / "atalho");
       },
       raiz / "atalho", "Não posso usar " + (raiz / "atalho").string() + ": é um link simbólico."},
      {"um link mais acima no caminho",
       [&] {
         acima(raiz / "fundo", fs::perms::owner_all);
         // The link sits above the temporary folder, and the error names it rather than the final
         // folder.
         fs::create_directory_symlink(raiz / "fundo", raiz / "atalho");
       },
       raiz / "atalho/t", "Não posso usar " + (raiz / "atalho").string() + ": é um link simbólico."},
      {"um arquivo mais acima no caminho", [&] { escrever_arquivo(raiz / "arquivo", "x"); },
       raiz / "arquivo/t", "Não posso usar " + (raiz / "arquivo").string() + ": não é uma pasta."},
      {"pasta do usuário dentro de uma aberta a todos, 0777", [&] { acima(raiz / "aberta", fs::perms::all); },
       raiz / "aberta/t",
       "Não posso usar " + (raiz / "aberta").string() + ": outros usuários podem trocar o que há nela."},
      {"pasta do usuário dentro de uma com sticky, 01777",
       [&] { acima(raiz / "comum", fs::perms::all | fs::perms::sticky_bit); }, raiz / "comum/t", ""},
      {"caminho com ponto e barra no fim", [&] { acima(raiz / "fundo", fs::perms::owner_all); },
       raiz / "fundo/./t/", ""},
  };
  // All cases share one `raiz`; `conferir_temporaria` resets it before each.
  for (const auto& c : casos) conferir_temporaria(raiz, c);
}

// The same check where another user owns what stands on the way: these need a second uid, which
// only root can hand folders to.
TEST(PastaBase, PastaNaTemporariaDeOutroUsuarioOuAtravesDeUmaERecusada) {
  namespace fs = std::filesystem;
  // Folders can be handed to another uid only by root, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "só root cria pastas de outro usuário";
  const auto outro = qv::teste::usuario_sem_registro();
  ASSERT_TRUE(outro.has_value());
  PastaTemporaria raiz;
  const fs::path tmp = raiz / "tmp";
  // The test runs as root, whose uid 0 gives this folder name.
  const fs::path propria = tmp / "Quorvaline-0";
  // `lchown` changes the named entry itself, so a link is handed over without touching its target.
  // The ASSERT returns only from this lambda.
  auto de_outro = [&](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), *outro, *outro), 0); };
  // A folder of this user's (root's), 0700, inside `pasta`, which belongs to the other user.
  auto dentro_de_outro = [&](const fs::path& pasta, fs::perms modo) {
    fs::create_directories(pasta / "t");
    fs::permissions(pasta / "t", fs::perms::owner_all);
    fs::permissions(pasta, modo);
    de_outro(pasta);
  };
  // Ownership by another uid is refused at every level: the folder itself, the temporary folder
  // even with the sticky bit, and any folder above. The walk reports the first offending component
  // from the top. So a link inside another user's folder yields the folder's ownership error, not
  // a link error. A closed 0711 folder is refused too: ownership alone decides.
  const CasoTemporaria casos[] = {
      {"pasta de outro usuário",
       [&] {
         fs::create_directory(propria);
         fs::permissions(propria, fs::perms::owner_all);
         de_outro(propria);
       },
       tmp, "Não posso usar " + propria.string() + ": pertence a outro usuário."},
      {"pasta temporária de outro usuário", [&] { de_outro(tmp); }, tmp,
       "Não posso usar " + tmp.string() + ": pertence a outro usuário."},
      {"pasta temporária de outro usuário, com sticky",
       [&] {
         fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
         de_outro(tmp);
       },
       tmp, "Não posso usar " + tmp.string() + ": pertence a outro usuário."},
      {"link de outro usuário para uma pasta com sticky",
       [&] {
         fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(tmp, raiz / "atalho");
         de_outro(raiz / "atalho");
       },
       raiz / "atalho", "Não posso usar " + (raiz / "atalho").string() + ": é um link simbólico."},
      {"link dentro de uma pasta aberta de outro usuário",
       [&] {
         dentro_de_outro(raiz / "alheia", fs::perms::all);
         fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(tmp, raiz / "alheia/atalho");
       },
       raiz / "alheia/atalho",
       "Não posso usar " + (raiz / "alheia").string() + ": pertence a outro usuário."},
      {"pasta do usuário, 0700, dentro de uma aberta de outro usuário",
       [&] { dentro_de_outro(raiz / "alheia", fs::perms::all); }, raiz / "alheia/t",
       "Não posso usar " + (raiz / "alheia").string() + ": pertence a outro usuário."},
      {"pasta do usuário dentro de uma fechada de outro usuário",
       [&] {
         dentro_de_outro(raiz / "alheia",
                         fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
       },
       raiz / "alheia/t", "Não posso usar " + (raiz / "alheia").string() + ": pertence a outro usuário."},
  };
  for (const auto& c : casos) conferir_temporaria(raiz, c);
}

TEST_F(EstadoLocal, ExecutavelPadrao) {
  qv::EstadoLocal e;
  // The default is used only for an empty name.
  EXPECT_EQ(qv::executavel_ou_padrao(e), "QuorvalineOT.exe");
  e.executavel = "  ";
  // Blanks are kept as they are, not trimmed into the default.
  EXPECT_EQ(qv::executavel_ou_padrao(e), "  ");
  e.executavel = "bin/jogo.exe";
  EXPECT_EQ(qv::executavel_ou_padrao(e), "bin/jogo.exe");
}

TEST_F(EstadoLocal, SalvarECarregarDevolveOMesmoEstadoByteAByte) {
  std::filesystem::create_directories(base);
  qv::EstadoLocal e;
  // The version carries a quote, a backslash, control bytes 0x01 and 0x1f, DEL (0x7f) and a slash.
  // The expected text escapes the first four and writes DEL and '/' raw.
  e.versao = "1.0 \"beta\"\\\x01\x1f\x7f/";
  e.executavel = "bin/Jogo Ação.exe";
  e.arquivos["a"] = {std::string(64, 'a'), 0, 0};
  // The largest 64-bit size must survive the round trip exactly, with no floating-point loss.
  e.arquivos["B"] = {"x", 18446744073709551615u, 1700000000123u};
  // The key holds non-ASCII text, a tab and a newline, written as raw UTF-8 and short escapes.
  e.arquivos["pasta/ü\tb\n"] = {"y", 5, 6};
  ASSERT_TRUE(qv::salvar_estado(base, e).has_value());

  // Compact JSON with members in a fixed order: versao, executavel, arquivos, and per file sha256,
  // tamanho, modificado. Keys sort by byte, so "B" precedes "a".
  const std::string esperado =
      "{\"versao\":\"1.0 \\\"beta\\\"\\\\\\u0001\\u001f\x7f/\",\"executavel\":\"bin/Jogo "
      "Ação.exe\",\"arquivos\":{"
      "\"B\":{\"sha256\":\"x\",\"tamanho\":18446744073709551615,\"modificado\":1700000000123},"
      "\"a\":{\"sha256\":\"" +
      std::string(64, 'a') +
      "\",\"tamanho\":0,\"modificado\":0},"
      "\"pasta/ü\\tb\\n\":{\"sha256\":\"y\",\"tamanho\":5,\"modificado\":6}}}";
  EXPECT_EQ(ler_arquivo(arquivo), esperado);
  // The file is written under a temporary name and renamed, and that name is gone once saving
  // succeeds.
  EXPECT_FALSE(std::filesystem::exists(base / "estado.json.tmp"));

  // Reading back restores every field, including the awkward key and the maximal size.
  const qv::EstadoLocal lido = qv::carregar_estado(base);
  EXPECT_EQ(lido.versao, e.versao);
  EXPECT_EQ(lido.executavel, e.executavel);
  ASSERT_EQ(lido.arquivos.size(), 3u);
  for (const auto& [caminho, a] : e.arquivos) {
    const auto& b = lido.arquivos.at(caminho);
    EXPECT_EQ(b.sha256, a.sha256);
    EXPECT_EQ(b.tamanho, a.tamanho);
    EXPECT_EQ(b.modificado, a.modificado);
  }

  // A state saved again replaces the whole file, and the empty state has its own form.
  ASSERT_TRUE(qv::salvar_estado(base, {}).has_value());
  EXPECT_EQ(ler_arquivo(arquivo), R"({"versao":"","executavel":"","arquivos":{}})");
}

TEST_F(EstadoLocal, ArquivoIlegivelDaOEstadoVazio) {
  const std::string h = "\"h\"";
  // Each content must load as the empty state. The cases are: not an object, truncated, a BOM, a
  // repeated top-level member (even after a differently cased one), null or wrongly typed fields,
  // an array form of wrong length, trailing text, an entry missing a member, non-integer, negative
  // or exponent numbers, a repeated member inside an entry, array entries of two or four items, a
  // string entry, and one bad entry among good ones.
  const std::string casos[] = {
      "",
      "null",
      "5",
      "\"x\"",
      "{\"versao\":\"1\"",
      "\xEF\xBB\xBF{\"versao\":\"1\"}",
      R"({"versao":"1","versao":"2"})",
      R"({"versao":null})",
      R"({"executavel":5})",
      R"({"arquivos":null})",
      R"({"arquivos":[]})",
      R"(["1","a",{},4])",
      R"({"versao":"1"} x)",
      R"({"arquivos":{"a":{"sha256":"h","tamanho":1}}})",
      R"({"arquivos":{"a":{"sha256":"h","tamanho":1.5,"modificado":1}}})",
      R"({"arquivos":{"a":{"sha256":"h","tamanho":-1,"modificado":1}}})",
      R"({"arquivos":{"a":{"sha256":"h","tamanho":1,"modificado":1e3}}})",
      R"({"arquivos":{"a":{"sha256":"h","tamanho":1,"modificado":1,"tamanho":2}}})",
      R"({"arquivos":{"a":["h",1]}})",
      R"({"arquivos":{"a":["h",1,2,3]}})",
      R"({"arquivos":{"a":"h"}})",
      R"({"arquivos":{"ok":["h",1,2],"ruim":["h",1]}})",
      R"({"Versao":"1","versao":"1","versao":"2"})",
  };
  std::filesystem::create_directories(base);
  for (const auto& conteudo : casos) {
    escrever_arquivo(arquivo, conteudo);
    // One bad part discards the whole state; nothing partial is kept.
    EXPECT_TRUE(vazio(qv::carregar_estado(base))) << conteudo;
    // Reading never rewrites or deletes a bad file.
    EXPECT_EQ(ler_arquivo(arquivo), conteudo);
  }
  std::filesystem::remove(arquivo);
  // A missing file also gives the empty state, and reading does not create it.
  EXPECT_TRUE(vazio(qv::carregar_estado(base)));
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  // A directory where the file should be gives the empty state too.
  std::filesystem::create_directory(arquivo);  // unreadable as a file
  EXPECT_TRUE(vazio(qv::carregar_estado(base)));
}

TEST_F(EstadoLocal, FormasAceitasNaLeitura) {
  // Accepted: the object form, or an array [versao, executavel, arquivos] that may be shorter.
  // Unknown members are ignored at any depth. An entry may be an object with extra members, or
  // [sha256, tamanho, modificado]. Paths such as "../x" and "" are kept as keys when read. A
  // repeated file key keeps one entry.
  const struct {
    std::string conteudo, versao, executavel;
    std::size_t arquivos;
  } casos[] = {
      {"{}", "", "", 0},
      {"[]", "", "", 0},
      {" [\"1\"] ", "1", "", 0},
      {R"(["1","a",{"x":["h",1,2]}])", "1", "a", 1},
      {R"({"versao":"1"})", "1", "", 0},
      {R"({"extra":{"a":[[{"b":null}]]},"executavel":"a\\b","versao":"2"})", "2", "a\\b", 0},
      {R"({"arquivos":{"../x":{"modificado":3,"sha256":"","tamanho":2,"outro":[1]},"":["h",1,2]}})", "", "",
       2},
      {R"({"arquivos":{"a":["h",1,2],"a":["h",7,8]}})", "", "", 1},
  };
  std::filesystem::create_directories(base);
  for (const auto& c : casos) {
    escrever_arquivo(arquivo, c.conteudo);
    const auto e = qv::carregar_estado(base);
    EXPECT_EQ(e.versao, c.versao) << c.conteudo;
    EXPECT_EQ(e.executavel, c.executavel) << c.conteudo;
    EXPECT_EQ(e.arquivos.size(), c.arquivos) << c.conteudo;
  }
  // The file still holds the last case, where the second "a" has tamanho 7.
  EXPECT_EQ(qv::carregar_estado(base).arquivos.at("a").tamanho, 7u);  // the later member counts
}

TEST_F(EstadoLocal, SalvarSemPastaBaseFalhaSemCriarNada) {
  std::filesystem::create_directories(base);
  // A first save succeeds, so the failure below can only come from the base folder's removal.
  ASSERT_TRUE(qv::salvar_estado(base, {}).has_value());
  std::filesystem::remove_all(base);
  auto r = qv::salvar_estado(base, {});
  ASSERT_FALSE(r.has_value());
  // The OS error text and code are carried in the message.
  EXPECT_EQ(r.error(), "Não consegui salvar o estado: No such file or directory (os error 2)");
  // Saving never creates the base folder it lacks.
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST_F(EstadoLocal, RenomeacaoFalhaDeixaOEstadoAnterior) {
  std::filesystem::create_directories(base);
  // A folder in place of the state file: the rename over it fails.
  std::filesystem::create_directory(arquivo);
  // Aggregate order: versao "9", executavel "x", no files.
  auto r = qv::salvar_estado(base, {"9", "x", {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Não consegui salvar o estado: Is a directory (os error 21)");
  // When the rename fails the temporary file keeps the new state, and the directory at the state
  // path is left as it was.
  EXPECT_EQ(ler_arquivo(base / "estado.json.tmp"), R"({"versao":"9","executavel":"x","arquivos":{}})");
}

TEST_F(EstadoLocal, ArquivoEspecialNoLugarDoEstadoDaOEstadoVazioSemEsperar) {
  namespace fs = std::filesystem;
  const std::string legivel = R"({"versao":"1"})";
  // A readable state outside the base folder, for the case where a link leads to it.
  escrever_arquivo(pasta / "outro.json", legivel);
  // Each case puts something in the state file's place; none may hold the caller (a FIFO
  // would wait for a writer for good, /dev/zero would fill the memory).
  const std::pair<const char*, std::function<void()>> casos[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(arquivo.c_str(), 0600), 0); }},
      {"link para /dev/zero", [&] { fs::create_symlink("/dev/zero", arquivo); }},
      {"link para um estado legível", [&] { fs::create_symlink(pasta / "outro.json", arquivo); }},
      {"estado legível além de 64 MiB",
       [&] { std::ofstream(arquivo) << legivel << std::string(64 * 1024 * 1024, ' '); }},
  };
  for (const auto& [nome, preparar] : casos) {
    SCOPED_TRACE(nome);
    // Each case starts from an empty base folder, so the previous fifo or link is gone.
    fs::remove_all(base);
    fs::create_directories(base);
    preparar();
    EXPECT_TRUE(vazio(qv::carregar_estado(base)));
  }
  // Just within the bound it reads.
  fs::remove(arquivo);
  // Padded to exactly 64 MiB in total, so the bound is inclusive: a file of exactly that size is
  // still read.
  std::ofstream(arquivo) << legivel << std::string(64 * 1024 * 1024 - legivel.size(), ' ');
  EXPECT_EQ(qv::carregar_estado(base).versao, "1");
}

}  // namespace
