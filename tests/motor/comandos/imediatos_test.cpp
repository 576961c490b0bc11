/*
 * Tests the three immediate launcher commands, obter_info with escrever_info, jogar and
 * abrir_pasta, against a real client folder built under a temporary directory. The fixture points
 * LOCALAPPDATA at that directory, so every command resolves the client folder beneath it.
 * registrar writes the local state, holding the version and the recorded executable, that
 * obter_info and jogar both consult. The tests check the order of jogar's refusals, and that the
 * game and the folder opener run with the expected working folder, arguments and environment and
 * leave no child process behind. The root-only tests run the commands as users with no passwd
 * entry, to show that a folder other users can write, or a relative environment value, never leads
 * a command into a folder the player does not own.
 */
#include "patcher/comandos/imediatos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/comandos_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/usuario_teste.hpp"
#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/plataforma/pasta_dados.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Vazio = std::expected<void, std::string>;

// What info, jogar and abrir_pasta answer, in that order, a line each.
std::string respostas_dos_comandos(const Aplicacao& app) {
  const InfoLauncher info = obter_info(app);
  const auto jogo = jogar();
  const auto aberto = abrir_pasta();
  // std::to_string of a bool gives 0 or 1, so an info with no folder and no client version reads
  // "info  0 " with two spaces and a trailing space, as the refusal test expects.
  return "info " + info.pasta + " " + std::to_string(info.instalado) + " " + info.versao_cliente +
         "\njogar " + (jogo ? "ok" : jogo.error()) + "\nabrir_pasta " + (aberto ? "ok" : aberto.error());
}

// Builds the error side of the command's std::expected, so that EXPECT_EQ compares a command's
// whole result, error text included, in one step.
Vazio falha(std::string texto) { return std::unexpected(std::move(texto)); }

// Declaration order matters: local and cliente use pasta.caminho() in their initializers, so pasta
// must be constructed first.
class ComandosImediatos : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta;
  // With LOCALAPPDATA at the temporary folder, the client folder every command uses is the product
  // folder's cliente beneath it, the path kept in cliente.
  teste::VariavelAmbiente local{"LOCALAPPDATA", pasta.caminho().c_str()};
  const fs::path cliente = pasta.caminho() / "Quorvaline" / "cliente";
  teste::AplicacaoGravadora app;

  // The state file lives in the client's parent folder, not inside cliente, so that parent is
  // created first. An empty executavel records no executable, and the cases show the default name
  // is then used. ASSERT_TRUE inside a void helper ends only the helper, not the test.
  void registrar(std::string versao, std::string executavel = "") {
    fs::create_directories(cliente.parent_path());
    ASSERT_TRUE(salvar_estado(
        cliente.parent_path(),
        EstadoLocal{.versao = std::move(versao), .executavel = std::move(executavel), .arquivos = {}}));
  }
};

TEST_F(ComandosImediatos, InfoDizSeHaClienteParaIniciar) {
  struct Caso {
    std::string descricao;
    std::optional<std::string> versao;  // nullopt: no state file
    std::string executavel;
    std::vector<std::string> arquivos;  // created in the client folder
    bool instalado;
  };
  // The cases show that a client counts as installed only when the version is non-empty and the
  // recorded executable, or the default one when none is recorded, exists as a regular file. An
  // empty version reads as an interrupted install, and a folder in the executable's place does not
  // count.
  const std::vector<Caso> casos = {
      {"sem estado", std::nullopt, "", {"QuorvalineOT.exe"}, false},
      {"instalação interrompida", "", "", {"QuorvalineOT.exe", "dados/a.bin"}, false},
      {"executável padrão presente", "1.2.0", "", {"QuorvalineOT.exe"}, true},
      {"executável gravado presente", "1.2.0", "bin/jogo", {"bin/jogo"}, true},
      {"executável gravado sumiu", "1.2.0", "bin/jogo", {"QuorvalineOT.exe"}, false},
      {"executável é uma pasta", "1.2.0", "bin", {"bin/jogo"}, false},
      // info does not apply the path rule; only jogar refuses such a path.
      {"caminho que jogar recusa", "1.2.0", "a\\b", {"a\\b"}, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    // Wipes the product folder so that neither state nor files from the previous case survive into
    // this one.
    fs::remove_all(pasta.caminho() / "Quorvaline");
    for (const auto& arquivo : caso.arquivos) teste::escrever_arquivo(cliente / arquivo, "x");
    // With versao at nullopt no state file is written at all, which differs from an empty version.
    if (caso.versao) registrar(*caso.versao, caso.executavel);

    InfoLauncher info = obter_info(app);
    EXPECT_EQ(info.versao_launcher, "1.0.3");
    EXPECT_EQ(info.pasta, cliente.string());
    EXPECT_EQ(info.instalado, caso.instalado);
    // With no state, versao_cliente is empty rather than missing.
    EXPECT_EQ(info.versao_cliente, caso.versao.value_or(""));
  }
}

TEST_F(ComandosImediatos, InfoEscreveJsonCompactoNaOrdemDosCampos) {
  // Fields come out in declaration order with no spaces. The Windows-style path C:\x\"q" needs
  // each backslash and each quote escaped, and the newline in the version becomes \n.
  EXPECT_EQ(
      escrever_info(
          {.versao_launcher = "1.0.3", .pasta = "C:\\x\\\"q\"", .instalado = true, .versao_cliente = "v\n1"}),
      "{\"versao_launcher\":\"1.0.3\",\"pasta\":\"C:\\\\x\\\\\\\"q\\\"\",\"instalado\":true,"
      "\"versao_cliente\":\"v\\n1\"}");
}

TEST_F(ComandosImediatos, InfoTrocaBytesQueNaoSaoUtf8) {
  // The expected path shows each byte that is not valid UTF-8 replaced by one replacement
  // character. The lone 0xFF becomes one, the valid two-byte pair is kept, and each of the three
  // following bytes becomes its own replacement.
  const std::string base = pasta.caminho().string() + "/a\xFF\xC3\xA9\xED\xA0\x80z";
  // This inner variable overrides the fixture's LOCALAPPDATA for this test only.
  teste::VariavelAmbiente outro{"LOCALAPPDATA", base.c_str()};
  EXPECT_EQ(obter_info(app).pasta,
            pasta.caminho().string() +
                "/a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz/Quorvaline/cliente");
}

TEST_F(ComandosImediatos, JogarRecusaNaOrdemDasVerificacoes) {
  struct Caso {
    std::optional<std::string> versao;
    std::string executavel;
    std::vector<std::string> arquivos;
    std::string erro;
  };
  // One message covers every not-installed cause: no state, an empty version, a missing default
  // executable, and an executable that is a folder.
  const std::string nao_instalado = "O jogo ainda não terminou de instalar.";
  // The first five cases fail on the path rule even with an empty version or no file present, so
  // jogar checks the path before it checks the install. The rejected forms are a backslash, a
  // drive prefix, a .. segment, a . segment and an absolute path.
  const std::vector<Caso> casos = {
      // Refused by the path rule even though the file is there and a version is recorded.
      {"1.0", "a\\b", {"a\\b"}, "Caminho inválido no manifesto: a\\b"},
      {"1.0", "C:jogo", {"C:jogo"}, "Caminho inválido no manifesto: C:jogo"},
      {"1.0", "bin/../jogo", {"jogo"}, "Caminho inválido no manifesto: bin/../jogo"},
      {"1.0", "./jogo", {"jogo"}, "Caminho inválido no manifesto: ./jogo"},
      {"", "/bin/true", {}, "Caminho inválido no manifesto: /bin/true"},
      {std::nullopt, "", {"QuorvalineOT.exe"}, nao_instalado},
      {"", "", {"QuorvalineOT.exe"}, nao_instalado},
      {"1.0", "", {"outro.exe"}, nao_instalado},
      {"1.0", "bin", {"bin/jogo"}, nao_instalado},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.executavel + " / " + caso.versao.value_or("(sem estado)"));
    fs::remove_all(pasta.caminho() / "Quorvaline");
    // The files are written as runnable scripts, so a refusal cannot come from a file that fails
    // to start.
    for (const auto& arquivo : caso.arquivos) teste::escrever_script(cliente / arquivo, "exit 0\n");
    if (caso.versao) registrar(*caso.versao, caso.executavel);
    EXPECT_EQ(jogar(), falha(caso.erro));
  }
}

TEST_F(ComandosImediatos, JogarIniciaOJogoNaPastaDoClienteSemArgumentos) {
  // A marker variable in the launcher's environment checks that jogar passes that environment on
  // to the game.
  teste::VariavelAmbiente marca{"QV_MARCA_TESTE", "do launcher"};
  const fs::path saida = pasta.caminho() / "saida.txt";
  // Covers both the default name and a recorded path that has a subfolder and a space in it.
  for (const std::string executavel : {"", "bin/Jogo Novo"}) {
    SCOPED_TRACE(executavel);
    fs::remove_all(pasta.caminho() / "Quorvaline");
    fs::remove(saida);
    // The script writes its working folder, argument count and marker to a .tmp file and then
    // renames it, so the wait never sees a half-written file.
    teste::escrever_script(cliente / (executavel.empty() ? "QuorvalineOT.exe" : executavel),
                           "{ pwd; echo \"$#\"; echo \"$QV_MARCA_TESTE\"; } > '" + saida.string() +
                               ".tmp'\nmv '" + saida.string() + ".tmp' '" + saida.string() + "'\n");
    registrar("1.0", executavel);

    // jogar returns once the game is started, not when it finishes, so the output has to be waited
    // for.
    ASSERT_EQ(jogar(), Vazio());
    auto escrito = teste::esperar_arquivo(saida);
    ASSERT_TRUE(escrito.has_value());
    // The working folder is compared in canonical form. The 0 means the game got no arguments, and
    // the marker shows the environment was inherited.
    EXPECT_EQ(*escrito, fs::canonical(cliente).string() + "\n0\ndo launcher\n");
    // The game was handed over to the system: nothing is left for the launcher to reap.
    EXPECT_TRUE(teste::sem_processos_filhos());
  }
}

TEST_F(ComandosImediatos, JogarQueNaoIniciaDizPorque) {
  teste::escrever_arquivo(cliente / "QuorvalineOT.exe", "não é um programa");
  // With only read and write bits the file cannot be executed, so starting it fails with EACCES.
  // jogar prefixes its own sentence to the system text and error number.
  fs::permissions(cliente / "QuorvalineOT.exe", fs::perms::owner_read | fs::perms::owner_write);
  registrar("1.0");
  EXPECT_EQ(jogar(), falha("Não consegui abrir o jogo: Permission denied (os error 13)"));
}

class AbrirPasta : public ComandosImediatos {
 protected:
  teste::PastaTemporaria programas;
  const fs::path saida = programas.caminho() / "argumentos.txt";

  void instalar_abridor() {
    // The script writes the argument count and then each argument on its own line, through a .tmp
    // file and a rename, like the game script.
    teste::escrever_script(programas.caminho() / "xdg-open",
                           "printf '%s\\n' \"$#\" \"$@\" > '" + saida.string() + ".tmp'\nmv '" +
                               saida.string() + ".tmp' '" + saida.string() + "'\n");
  }
  // The opener, run by another user, writes its arguments beside itself.
  void instalar_abridor_para_todos() {
    instalar_abridor();
    // World-writable with the sticky bit, like /tmp, so a user with no passwd entry can run the
    // script and leave its output file there.
    fs::permissions(programas.caminho(), fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(programas.caminho() / "xdg-open", fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  }
};

TEST_F(AbrirPasta, CriaAPastaEAbreComElaComoUnicoArgumento) {
  instalar_abridor();
  // The script folder comes first, and /usr/bin:/bin stay on PATH for the printf and mv the script
  // needs.
  teste::VariavelAmbiente path{"PATH", (programas.caminho().string() + ":/usr/bin:/bin").c_str()};
  // The whole product folder is absent beforehand, so abrir_pasta has to create every level down
  // to cliente.
  ASSERT_FALSE(fs::exists(cliente.parent_path()));

  ASSERT_EQ(abrir_pasta(), Vazio());
  EXPECT_TRUE(fs::is_directory(cliente));
  auto argumentos = teste::esperar_arquivo(saida);
  ASSERT_TRUE(argumentos.has_value());
  // Exactly one argument, the client path as built and not canonicalised.
  EXPECT_EQ(*argumentos, "1\n" + cliente.string() + "\n");
  EXPECT_TRUE(teste::sem_processos_filhos());

  // An existing folder is no error.
  fs::remove(saida);
  // The output was removed first, so finding it again proves the opener ran a second time on an
  // existing folder.
  EXPECT_EQ(abrir_pasta(), Vazio());
  EXPECT_TRUE(teste::esperar_arquivo(saida).has_value());
}

TEST_F(AbrirPasta, FalhasDevolvemSoOTextoDoSistema) {
  {
    // PATH holds only the script folder, still empty at this point, so no opener is found. The
    // error is the bare system text, yet the client folder has already been created before the
    // opener lookup.
    teste::VariavelAmbiente path{"PATH", programas.caminho().c_str()};
    EXPECT_EQ(abrir_pasta(), falha("No such file or directory (os error 2)"));
    EXPECT_TRUE(fs::is_directory(cliente));
  }
  instalar_abridor();
  teste::VariavelAmbiente path{"PATH", programas.caminho().c_str()};
  teste::escrever_arquivo(pasta.caminho() / "arquivo", "x");
  // LOCALAPPDATA names a regular file, so creating folders beneath it fails with ENOTDIR. The
  // now-installed opener is never run, as the missing output shows.
  teste::VariavelAmbiente local_arquivo{"LOCALAPPDATA", (pasta.caminho() / "arquivo").c_str()};
  EXPECT_EQ(abrir_pasta(), falha("Not a directory (os error 20)"));
  EXPECT_FALSE(fs::exists(saida));
}

// A user with no passwd entry and no HOME. A folder found in the client's place in the
// temporary folder that is not that user's own holds a state and a game planted by someone
// else: info sees nothing installed, JOGAR starts nothing, "Abrir pasta" creates and opens
// nothing. The folder is left as it was; one of the user's own is created and opened.
TEST_F(AbrirPasta, SemCasaUmaPastaAlheiaNaTemporariaNaoEUsadaPorNenhumComando) {
  // Switching to another user needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "só root roda os comandos como outro usuário";
  const auto usuario = teste::usuario_sem_registro();
  ASSERT_TRUE(usuario.has_value());
  instalar_abridor_para_todos();
  // The temporary root becomes traversable but not listable by others, so the other user can reach
  // tmp inside it.
  const auto aberta = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(pasta.caminho(), aberta);
  const fs::path tmp = pasta.caminho() / "tmp";
  fs::create_directory(tmp);
  fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
  // With LOCALAPPDATA, XDG_DATA_HOME and HOME all unset, the commands fall back to TMPDIR. The
  // client is then expected in a folder there named with the uid.
  teste::VariavelAmbiente sem_local{"LOCALAPPDATA", nullptr}, sem_xdg{"XDG_DATA_HOME", nullptr},
      sem_home{"HOME", nullptr}, temporaria{"TMPDIR", tmp.c_str()},
      path{"PATH", (programas.caminho().string() + ":/usr/bin:/bin").c_str()};
  const fs::path propria = tmp / ("Quorvaline-" + std::to_string(*usuario));
  const fs::path jogado = tmp / "jogado";
  // Runs the three commands as the unregistered user and brings their answers back as text.
  auto comandos = [&] {
    return teste::texto_como_usuario(*usuario, [&] { return respostas_dos_comandos(app); });
  };

  // A client that looks installed, in a folder that every user may write.
  fs::create_directory(propria);
  // The planted game would create jogado if it were ever started.
  teste::escrever_script(propria / "cliente" / "QuorvalineOT.exe", "touch '" + jogado.string() + "'\n");
  teste::escrever_arquivo(propria / "estado.json", R"({"versao":"1.0"})");
  for (const auto& item : fs::recursive_directory_iterator(propria))
    ASSERT_EQ(::lchown(item.path().c_str(), *usuario, *usuario), 0);
  // Everything is owned by the user itself, so the refusal below can only come from the folder's
  // mode.
  ASSERT_EQ(::chown(propria.c_str(), *usuario, *usuario), 0);
  // Mode 0777 lets any user write the folder, which is what every command refuses.
  fs::permissions(propria, fs::perms::all);
  // A snapshot of tmp, used to check afterwards that the refusals changed nothing in it.
  const std::string antes = teste::retrato(tmp);
  const std::string recusa = "Não posso usar " + propria.string() + ": outros usuários podem escrever nela.";
  // info reports no folder and not installed, and both jogar and abrir_pasta return the same
  // refusal.
  EXPECT_EQ(comandos(), "info  0 \njogar " + recusa + "\nabrir_pasta " + recusa);
  // Refused before any program is started: nothing can still be on its way.
  EXPECT_FALSE(fs::exists(saida));
  EXPECT_FALSE(fs::exists(jogado));
  EXPECT_EQ(teste::retrato(tmp), antes);

  fs::remove_all(propria);
  // With the planted folder gone, the commands make their own: info reports the path, jogar finds
  // no install, and abrir_pasta succeeds.
  EXPECT_EQ(comandos(), "info " + (propria / "cliente").string() +
                            " 0 \njogar O jogo ainda não terminou de instalar.\nabrir_pasta ok");
  auto argumentos = teste::esperar_arquivo(saida);
  ASSERT_TRUE(argumentos.has_value());
  EXPECT_EQ(*argumentos, "1\n" + (propria / "cliente").string() + "\n");
  struct stat info {};
  ASSERT_EQ(::lstat(propria.c_str(), &info), 0);
  // The folder the commands create is private to its owner, mode 0700 with no special bits, and
  // owned by the user.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, *usuario);
}

// An empty or relative LOCALAPPDATA and a relative XDG_DATA_HOME, with the working folder in
// a folder that every user may write, where another user got first: each value is ignored, so
// the client and the web view's data lie in the player's home, and the other user's planted
// client is never read, started or written to.
TEST_F(AbrirPasta, VariaveisRelativasNaoLevamOClienteParaAPastaDeTrabalho) {
  // Skipped unless root, since the test switches between two users.
  if (::geteuid() != 0) GTEST_SKIP() << "só root roda os comandos como outros usuários";
  const auto jogador = teste::usuario_sem_registro();
  ASSERT_TRUE(jogador.has_value());
  // A second unregistered user, distinct from the player, plays the owner of the planted files.
  const auto outro = teste::usuario_sem_registro(*jogador);
  ASSERT_TRUE(outro.has_value());
  instalar_abridor_para_todos();
  fs::permissions(pasta.caminho(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // comum is the world-writable working folder, and casa is the player's private home.
  const fs::path comum = pasta.caminho() / "comum", casa = pasta.caminho() / "casa",
                 jogado = comum / "jogado";
  fs::create_directory(comum);
  fs::permissions(comum, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(casa);
  ASSERT_EQ(::chown(casa.c_str(), *jogador, *jogador), 0);
  fs::permissions(casa, fs::perms::owner_all);
  // Where each relative value would lead from the working folder: an installed-looking client
  // of the other user's, open to all.
  for (const fs::path& lugar : {comum / "Quorvaline", comum / "x" / "Quorvaline"}) {
    teste::escrever_script(lugar / "cliente" / "QuorvalineOT.exe", "touch '" + jogado.string() + "'\n");
    teste::escrever_arquivo(lugar / "estado.json", R"({"versao":"1.0"})");
  }
  // dados is where the relative XDG_DATA_HOME "dados" would point from comum.
  fs::create_directory(comum / "dados");
  // Everything planted belongs to the other user. Folders are writable by all and files readable
  // and executable by all.
  for (const auto& item : fs::recursive_directory_iterator(comum)) {
    ASSERT_EQ(::lchown(item.path().c_str(), *outro, *outro), 0);
    fs::permissions(item.path(), item.is_directory()
                                     ? fs::perms::all
                                     : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string antes = teste::retrato(comum);
  // The expected data folder is HOME/.local/share, the XDG default that applies once XDG_DATA_HOME
  // is ignored.
  const fs::path dados = casa / ".local/share";

  teste::VariavelAmbiente xdg{"XDG_DATA_HOME", "dados"}, home{"HOME", casa.c_str()},
      path{"PATH", (programas.caminho().string() + ":/usr/bin:/bin").c_str()};
  for (const char* valor : {"", "x", "./x"}) {
    SCOPED_TRACE(valor);
    fs::remove(saida);
    teste::VariavelAmbiente local_relativo{"LOCALAPPDATA", valor};
    const std::string texto = teste::texto_como_usuario(*jogador, [&] {
      // chdir runs inside the user's lambda, so any relative value would resolve under comum.
      if (::chdir(comum.c_str()) != 0) return std::string("chdir");
      const std::string respostas = respostas_dos_comandos(app);
      // pasta_dados is checked as well, to show it also ignores the relative XDG_DATA_HOME.
      const auto web = pasta_dados("com.exemplo.web");
      return respostas + "\nweb " + (web ? web->string() : web.error());
    });
    EXPECT_EQ(texto, "info " + (dados / "Quorvaline/cliente").string() +
                         " 0 \njogar O jogo ainda não terminou de instalar.\nabrir_pasta ok\nweb " +
                         (dados / "com.exemplo.web").string());
    auto argumentos = teste::esperar_arquivo(saida);
    ASSERT_TRUE(argumentos.has_value());
    EXPECT_EQ(*argumentos, "1\n" + (dados / "Quorvaline/cliente").string() + "\n");
    EXPECT_FALSE(fs::exists(jogado));
    EXPECT_EQ(teste::retrato(comum), antes);
  }
}

}  // namespace
}  // namespace qv
