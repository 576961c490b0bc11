#include "patcher/atualizacao/estado_local.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "apoio/pasta_temporaria.hpp"

namespace {

using qv::teste::escrever_arquivo;
using qv::teste::ler_arquivo;
using qv::teste::PastaTemporaria;
using qv::teste::VariavelAmbiente;

bool vazio(const qv::EstadoLocal& e) {
  return e.versao.empty() && e.executavel.empty() && e.arquivos.empty();
}

class EstadoLocal : public ::testing::Test {
 protected:
  PastaTemporaria pasta;
  VariavelAmbiente local{"LOCALAPPDATA", pasta.caminho().c_str()};
  std::filesystem::path base = pasta / "Quorvaline";
  std::filesystem::path arquivo = base / "estado.json";
};

TEST_F(EstadoLocal, PastasSobLocalAppData) {
  EXPECT_EQ(qv::pasta_base(), base);
  EXPECT_EQ(qv::pasta_cliente(), base / "cliente");
  EXPECT_EQ(qv::caminho_estado(), arquivo);
  {
    VariavelAmbiente sem{"LOCALAPPDATA", nullptr};
    EXPECT_EQ(qv::pasta_base(), std::filesystem::temp_directory_path() / "Quorvaline");
  }
  {
    VariavelAmbiente vazia{"LOCALAPPDATA", ""};
    EXPECT_EQ(qv::pasta_base(), std::filesystem::path("Quorvaline"));
    EXPECT_EQ(qv::caminho_estado(), std::filesystem::path("Quorvaline/estado.json"));
  }
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST_F(EstadoLocal, ExecutavelPadrao) {
  qv::EstadoLocal e;
  EXPECT_EQ(qv::executavel_ou_padrao(e), "QuorvalineOT.exe");
  e.executavel = "  ";
  EXPECT_EQ(qv::executavel_ou_padrao(e), "  ");
  e.executavel = "bin/jogo.exe";
  EXPECT_EQ(qv::executavel_ou_padrao(e), "bin/jogo.exe");
}

TEST_F(EstadoLocal, SalvarECarregarDevolveOMesmoEstadoByteAByte) {
  std::filesystem::create_directories(base);
  qv::EstadoLocal e;
  e.versao = "1.0 \"beta\"\\\x01\x1f\x7f/";
  e.executavel = "bin/Jogo Ação.exe";
  e.arquivos["a"] = {std::string(64, 'a'), 0, 0};
  e.arquivos["B"] = {"x", 18446744073709551615u, 1700000000123u};
  e.arquivos["pasta/ü\tb\n"] = {"y", 5, 6};
  ASSERT_TRUE(qv::salvar_estado(e).has_value());

  const std::string esperado =
      "{\"versao\":\"1.0 \\\"beta\\\"\\\\\\u0001\\u001f\x7f/\",\"executavel\":\"bin/Jogo "
      "Ação.exe\",\"arquivos\":{"
      "\"B\":{\"sha256\":\"x\",\"tamanho\":18446744073709551615,\"modificado\":1700000000123},"
      "\"a\":{\"sha256\":\"" +
      std::string(64, 'a') +
      "\",\"tamanho\":0,\"modificado\":0},"
      "\"pasta/ü\\tb\\n\":{\"sha256\":\"y\",\"tamanho\":5,\"modificado\":6}}}";
  EXPECT_EQ(ler_arquivo(arquivo), esperado);
  EXPECT_FALSE(std::filesystem::exists(base / "estado.json.tmp"));

  const qv::EstadoLocal lido = qv::carregar_estado();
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
  ASSERT_TRUE(qv::salvar_estado({}).has_value());
  EXPECT_EQ(ler_arquivo(arquivo), R"({"versao":"","executavel":"","arquivos":{}})");
}

TEST_F(EstadoLocal, ArquivoIlegivelDaOEstadoVazio) {
  const std::string h = "\"h\"";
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
    EXPECT_TRUE(vazio(qv::carregar_estado())) << conteudo;
    EXPECT_EQ(ler_arquivo(arquivo), conteudo);
  }
  std::filesystem::remove(arquivo);
  EXPECT_TRUE(vazio(qv::carregar_estado()));
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  std::filesystem::create_directory(arquivo);  // unreadable as a file
  EXPECT_TRUE(vazio(qv::carregar_estado()));
}

TEST_F(EstadoLocal, FormasAceitasNaLeitura) {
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
    const auto e = qv::carregar_estado();
    EXPECT_EQ(e.versao, c.versao) << c.conteudo;
    EXPECT_EQ(e.executavel, c.executavel) << c.conteudo;
    EXPECT_EQ(e.arquivos.size(), c.arquivos) << c.conteudo;
  }
  EXPECT_EQ(qv::carregar_estado().arquivos.at("a").tamanho, 7u);  // the later member counts
}

TEST_F(EstadoLocal, SalvarSemPastaBaseFalhaSemCriarNada) {
  std::filesystem::create_directories(base);
  ASSERT_TRUE(qv::salvar_estado({}).has_value());
  std::filesystem::remove_all(base);
  auto r = qv::salvar_estado({});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Não consegui salvar o estado: No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST_F(EstadoLocal, RenomeacaoFalhaDeixaOEstadoAnterior) {
  std::filesystem::create_directories(base);
  // A folder in place of the state file: the rename over it fails.
  std::filesystem::create_directory(arquivo);
  auto r = qv::salvar_estado({"9", "x", {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Não consegui salvar o estado: Is a directory (os error 21)");
  EXPECT_EQ(ler_arquivo(base / "estado.json.tmp"), R"({"versao":"9","executavel":"x","arquivos":{}})");
}

TEST_F(EstadoLocal, ArquivoEspecialNoLugarDoEstadoDaOEstadoVazioSemEsperar) {
  namespace fs = std::filesystem;
  const std::string legivel = R"({"versao":"1"})";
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
    fs::remove_all(base);
    fs::create_directories(base);
    preparar();
    EXPECT_TRUE(vazio(qv::carregar_estado()));
  }
  // Just within the bound it reads.
  fs::remove(arquivo);
  std::ofstream(arquivo) << legivel << std::string(64 * 1024 * 1024 - legivel.size(), ' ');
  EXPECT_EQ(qv::carregar_estado().versao, "1");
}

}  // namespace
