/*
 * Tests for starting and locating programs. Each test writes a shell script into the fixture's
 * temporary folder, starts it through iniciar_programa, and reads what the script printed from
 * saida through esperar_arquivo. The fixture's script helper has the script write to a temporary
 * name and then rename it onto saida, so a test that waits for saida only sees complete output.
 * Start failures are compared with the system's error text. localizar_programa is checked against
 * PATH entries that are empty, relative, missing or not executable.
 */
#include "patcher/plataforma/processos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apoio/comandos_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "patcher/base/descritor.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Vazio = std::expected<void, std::string>;

// Builds the failure that a start or lookup should return, so a test can compare falha("...")
// directly with the expected<void, string> result.
Vazio falha(std::string texto) { return std::unexpected(std::move(texto)); }

// Each test gets its own temporary folder. saida is declared after pasta because members
// initialise in declaration order, and saida is built from a folder that must already exist.
class Processos : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta;
  const fs::path saida = pasta.caminho() / "saida.txt";

  // A script that writes what `comandos` print to `saida`, whole, by a rename.
  fs::path script(const std::string& nome, const std::string& comandos) {
    const fs::path caminho = pasta.caminho() / nome;
    // The brace group sends the output of every command to saida.tmp, and only then does mv move
    // it onto saida.
    teste::escrever_script(caminho, "{ " + comandos + "; } > '" + saida.string() + ".tmp'\nmv '" +
                                        saida.string() + ".tmp' '" + saida.string() + "'\n");
    return caminho;
  }
};

TEST_F(Processos, ArgumentosChegamComoEstaoSemShell) {
  // printf wraps $0 and each argument in brackets, so an empty argument shows as [] and an
  // argument with a space stays inside one pair.
  const fs::path programa = script("args", "printf '[%s]\\n' \"$0\" \"$@\"");
  // A shell would split, drop or expand each of these arguments: the space, the empty string, the
  // $ with ;, and the quotes. Each must arrive unchanged as its own argv entry.
  ASSERT_EQ(iniciar_programa(programa, {"a b", "", "$HOME;x", "'\"*"}), Vazio());
  EXPECT_EQ(teste::esperar_arquivo(saida), "[" + programa.string() + "]\n[a b]\n[]\n[$HOME;x]\n['\"*]\n");
  EXPECT_TRUE(teste::sem_processos_filhos());
}

TEST_F(Processos, SoOsFluxosPadraoSaoHerdados) {
  // A descriptor opened without CLOEXEC, as a library might leave one.
  Descritor vazado(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(vazado.valido());
  const std::string fd = std::to_string(vazado.get());
  // Only 0, 1 and 2 should exist in the child; the leaked descriptor's number is probed too. The
  // final true lets the group end with success even when the last test fails.
  const fs::path programa =
      script("fds", "for n in 0 1 2 " + fd + "; do [ -e /proc/$$/fd/$n ] && echo $n; done; true");
  ASSERT_EQ(iniciar_programa(programa, {}), Vazio());
  EXPECT_EQ(teste::esperar_arquivo(saida), "0\n1\n2\n");
}

TEST_F(Processos, CaminhoRelativoContaDaPastaDoLauncher) {
  fs::create_directories(pasta.caminho() / "trabalho");
  script("prog", "pwd");
  // A decoy where the new working folder would resolve the name.
  teste::escrever_script(pasta.caminho() / "trabalho" / "prog", "exit 1\n");
  // Both spellings must run the script in pasta, and its pwd output proves that it ran in
  // trabalho. The decoy in trabalho would exit without writing saida.
  for (const std::string nome : {"./prog", "prog"}) {
    SCOPED_TRACE(nome);
    // Removed so that each pass waits for output from its own run and not from the one before.
    fs::remove(saida);
    const auto iniciado = [&] {
      // The working folder is changed only for the start call and is restored when na_pasta leaves
      // the lambda.
      teste::PastaDeTrabalho na_pasta(pasta.caminho());
      return iniciar_programa(nome, {}, "trabalho");
    }();
    ASSERT_EQ(iniciado, Vazio());
    EXPECT_EQ(teste::esperar_arquivo(saida), fs::canonical(pasta.caminho() / "trabalho").string() + "\n");
  }
}

// A missing program and a missing working folder both fail before anything runs: no output appears
// and no child remains.
TEST_F(Processos, FalhaAoIniciarDaOTextoDoSistema) {
  const fs::path programa = script("ok", "true");
  EXPECT_EQ(iniciar_programa(pasta.caminho() / "nao-existe", {}),
            falha("No such file or directory (os error 2)"));
  EXPECT_EQ(iniciar_programa(programa, {}, pasta.caminho() / "nao-existe"),
            falha("No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(saida));
  EXPECT_TRUE(teste::sem_processos_filhos());
}

TEST_F(Processos, LocalizaOProgramaNoPath) {
  teste::PastaTemporaria a, b;
  teste::escrever_arquivo(a / "ferramenta", "sem permissão de execução");
  teste::escrever_script(b / "ferramenta", "true\n");
  teste::escrever_script(pasta / "ferramenta", "true\n");
  {
    teste::VariavelAmbiente path{"PATH", (a.caminho().string() + "::" + b.caminho().string()).c_str()};
    // The PATH a::b has an empty middle entry. The non-executable match in a is passed over, and
    // the search goes on to b's script.
    EXPECT_EQ(localizar_programa("ferramenta"), b / "ferramenta");
  }
  {
    teste::VariavelAmbiente path{"PATH", a.caminho().c_str()};
    // When the only match cannot be executed, the lookup reports permission denied rather than not
    // found.
    EXPECT_EQ(localizar_programa("ferramenta").error(), "Permission denied (os error 13)");
  }
  {
    // An empty entry would be the working folder, which is not searched.
    teste::PastaDeTrabalho na_pasta(pasta.caminho());
    // The second entry names a folder that does not exist. No entry yields a candidate, so the
    // result is not found, even though the working folder holds ferramenta.
    teste::VariavelAmbiente path{"PATH", (":" + a.caminho().string() + "x").c_str()};
    EXPECT_EQ(localizar_programa("ferramenta").error(), "No such file or directory (os error 2)");
  }
}

TEST_F(Processos, EntradaRelativaDoPathNaoEProcurada) {
  // Each of these names the working folder or one below it, where anyone who may write there
  // could plant the program.
  struct Caso {
    const char* comportamento;
    std::string entrada;
  };
  // The last case climbs out of pasta with .. and comes back in by the folder's name, so it still
  // reaches pasta/bin by a relative path.
  const Caso casos[] = {
      {"a própria pasta de trabalho", "."},
      {"a própria pasta de trabalho com barra", "./"},
      {"uma pasta abaixo dela", "bin"},
      {"uma pasta abaixo dela com ./", "./bin"},
      {"uma pasta ao lado dela", "../" + pasta.caminho().filename().string() + "/bin"},
  };
  // b holds the candidate reached by an absolute path. pasta and pasta/bin hold the candidates
  // that only a relative entry could reach.
  teste::PastaTemporaria b;
  teste::escrever_script(b / "ferramenta", "true\n");
  fs::create_directories(pasta / "bin");
  teste::escrever_script(pasta / "ferramenta", "true\n");
  teste::escrever_script(pasta / "bin" / "ferramenta", "true\n");
  // Sets PATH for a single lookup and turns either the result or its error into one string, so
  // both outcomes can be compared with EXPECT_EQ.
  auto achado = [](const std::string& path) -> std::string {
    teste::VariavelAmbiente variavel{"PATH", path.c_str()};
    auto programa = localizar_programa("ferramenta");
    return programa ? programa->string() : "erro: " + programa.error();
  };
  teste::PastaDeTrabalho na_pasta(pasta.caminho());
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.comportamento);
    // On its own, a relative entry finds nothing. Placed before b, it is skipped and the lookup
    // goes on to b's script.
    const std::string sozinha = achado(caso.entrada);
    const std::string antes_de_outra = achado(caso.entrada + ":" + b.caminho().string());
    EXPECT_EQ(sozinha, "erro: No such file or directory (os error 2)");
    EXPECT_EQ(antes_de_outra, (b / "ferramenta").string());
  }
}

}  // namespace
}  // namespace qv
