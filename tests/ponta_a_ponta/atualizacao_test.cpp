// The engine end to end: the headless driver brings a real client folder up to date from a
// tree that the publisher wrote and nginx serves on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <sstream>

#include "apoio/pasta_temporaria.hpp"
#include "apoio_e2e.hpp"
#include "publicacao.hpp"

namespace fs = std::filesystem;
using namespace qv::e2e;
using qv::teste::ler_arquivo;
using qv::teste::PastaTemporaria;

namespace {

constexpr std::uint64_t ARQUIVO_GRANDE = 8 * 1024 * 1024;

std::uint64_t misturar(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

// A client of a few hundred files: nested folders, sizes from empty to over 8 MiB, some
// text-like (published gzip-compressed), some random (published as they are), and names
// that JSON must escape.
void gerar_cliente(const fs::path& origem) {
  escrever(origem / "QuorvalineOT.exe", conteudo(50000, 1, false));
  escrever(origem / "vazio.dat", "");
  escrever(origem / "dados/grande.pak", conteudo(ARQUIVO_GRANDE + 1024 * 1024, 2, false));
  escrever(origem / "mapas/mundo.otbm", conteudo(3 * 1024 * 1024, 3, true));
  escrever(origem / "nomes/com \"aspas\" e espaço.txt", conteudo(700, 4, true));
  escrever(origem / "nomes/ação\ttab.txt", conteudo(900, 5, true));
  static const char* PASTAS[] = {
      "dados", "dados/sprites",  "mapas/norte/cavernas", "scripts/lib/util", "sons/antigos", "sons",
      "",      "ui/temas/escuro"};
  for (std::uint64_t k = 0; k < 300; ++k) {
    const std::uint64_t h = misturar(k + 100);
    const std::uint64_t faixa = h % 100;
    const std::size_t tamanho = faixa < 60   ? h % 8192
                                : faixa < 90 ? 8192 + h % (256 * 1024)
                                             : 256 * 1024 + h % (2 * 1024 * 1024);
    const fs::path pasta = origem / PASTAS[k % 8];
    escrever(pasta / ("arquivo_" + std::to_string(k) + (k % 3 ? ".dat" : ".txt")),
             conteudo(tamanho, k + 100, k % 3 == 0));
  }
}

class PontaAPonta : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor = servidor_da_suite();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    nome = std::string(info->name()) + "-" + std::to_string(::getpid());
    servida = servidor.raiz / nome;
    fs::create_directories(servida);
    auto publica = qv::publicacao::gerar_chave(pasta / "chave.pem");
    ASSERT_TRUE(publica) << publica.error();
    chave = *publica;
    gerar_cliente(origem());
  }
  void TearDown() override { fs::remove_all(servida); }

  fs::path origem() const { return pasta / "origem"; }
  fs::path base() const { return pasta / "local"; }
  fs::path cliente() const { return base() / "Quorvaline" / "cliente"; }
  fs::path estado() const { return base() / "Quorvaline" / "estado.json"; }
  std::string url() const { return servidor.url + "/" + nome; }

  qv::Manifesto publicar(const fs::path& de, const std::string& versao, const std::string& executavel) {
    qv::publicacao::Opcoes o;
    o.origem = de;
    o.destino = servida;
    o.chave_privada = pasta / "chave.pem";
    o.versao = versao;
    o.executavel = executavel;
    auto publicado = qv::publicacao::publicar(o);
    if (!publicado) ADD_FAILURE() << publicado.error();
    return publicado ? publicado->manifesto : qv::Manifesto{};
  }

  Execucao rodar(bool verificar_tudo) { return executar_motorista(url(), base(), chave, verificar_tudo); }

  std::string objeto(const qv::Entrada& e) const {
    return "/" + nome + "/arquivos/" + e.sha256.substr(0, 2) + "/" + e.sha256 + (e.gz ? ".gz" : ".bin");
  }

  // The file requests since the mark, as a multiset of URIs; every one must have been a 200.
  std::multiset<std::string> objetos_pedidos(const LogAcesso& log) const {
    std::multiset<std::string> uris;
    for (const auto& linha : log.desde_a_marca("/" + nome + "/arquivos/")) {
      std::istringstream campos(linha);
      std::string metodo, uri, protocolo, status;
      campos >> metodo >> uri >> protocolo >> status;
      EXPECT_EQ(status, "200") << linha;
      uris.insert(uri);
    }
    return uris;
  }

  Servidor servidor;
  std::string nome;
  fs::path servida;
  PastaTemporaria pasta;
  std::string chave;
};

struct Esperado {
  std::set<std::string> pendentes;  // paths that the run must download
  std::set<std::string> lidos;      // paths over ARQUIVO_GRANDE that the verification must hash
};

std::uint64_t transferencia(const qv::Manifesto& m, const std::set<std::string>& caminhos) {
  std::uint64_t total = 0;
  for (const auto& c : caminhos) total += m.arquivos.at(c).gz.value_or(m.arquivos.at(c).tamanho);
  return total;
}

// The run's events follow the table of phases: "conectando", the verification's events (one
// per 50 entries, one more before each large file it hashes), the reporter's "baixando", "pronto".
void conferir_eventos(const Execucao& e, const qv::Manifesto& m, const Esperado& esperado) {
  ASSERT_FALSE(e.eventos.empty()) << e.saida;
  const std::uint64_t total = transferencia(m, esperado.pendentes);
  const Evento& primeiro = e.eventos.front();
  EXPECT_EQ(primeiro.fase, "conectando");
  EXPECT_EQ(primeiro.feito + primeiro.total + primeiro.velocidade, 0u);
  EXPECT_EQ(primeiro.arquivo, "");

  std::vector<std::pair<std::uint64_t, std::string>> verificando_esperado;
  std::uint64_t i = 0;
  for (const auto& [caminho, entrada] : m.arquivos) {
    if (i % 50 == 0) verificando_esperado.emplace_back(i, caminho);
    if (esperado.lidos.contains(caminho)) verificando_esperado.emplace_back(i, caminho);
    ++i;
  }
  std::size_t k = 1;
  std::vector<std::pair<std::uint64_t, std::string>> verificando;
  for (; k < e.eventos.size() && e.eventos[k].fase == "verificando"; ++k) {
    EXPECT_EQ(e.eventos[k].total, m.arquivos.size());
    EXPECT_EQ(e.eventos[k].velocidade, 0u);
    verificando.emplace_back(e.eventos[k].feito, e.eventos[k].arquivo);
  }
  EXPECT_EQ(verificando, verificando_esperado);

  std::uint64_t anterior = 0;
  for (; k < e.eventos.size() && e.eventos[k].fase == "baixando"; ++k) {
    const Evento& ev = e.eventos[k];
    EXPECT_EQ(ev.total, total);
    EXPECT_LE(ev.feito, total);
    // No attempt fails here, so nothing is taken back.
    EXPECT_GE(ev.feito, anterior);
    anterior = ev.feito;
    EXPECT_TRUE(ev.arquivo.empty() || esperado.pendentes.contains(ev.arquivo)) << ev.arquivo;
  }
  ASSERT_EQ(k + 1, e.eventos.size()) << "evento fora de ordem: " << e.eventos[k].fase;
  const Evento& pronto = e.eventos.back();
  EXPECT_EQ(pronto.fase, "pronto");
  EXPECT_EQ(pronto.feito, total);
  EXPECT_EQ(pronto.total, total);
  EXPECT_EQ(pronto.arquivo, "");
  EXPECT_EQ(pronto.velocidade, 0u);
}

void conferir_resumo(const Execucao& e, const qv::Manifesto& m, const Esperado& esperado) {
  ASSERT_EQ(e.codigo, 0) << e.saida;
  ASSERT_TRUE(e.resumo) << e.saida;
  EXPECT_EQ(e.resumo->versao, m.versao);
  EXPECT_EQ(e.resumo->baixados, esperado.pendentes.size());
  EXPECT_EQ(e.resumo->bytes, transferencia(m, esperado.pendentes));
}

std::set<std::string> todos(const qv::Manifesto& m) {
  std::set<std::string> caminhos;
  for (const auto& [c, _] : m.arquivos) caminhos.insert(c);
  return caminhos;
}

TEST_F(PontaAPonta, PrimeiraInstalacaoDeixaOClienteIgualAOrigem) {
  const qv::Manifesto m = publicar(origem(), "1.0", "QuorvalineOT.exe");
  std::size_t comprimidos = 0;
  for (const auto& [_, e] : m.arquivos) comprimidos += e.gz.has_value();
  ASSERT_GT(comprimidos, 50u);
  ASSERT_LT(comprimidos, m.arquivos.size() - 50);

  LogAcesso log(servidor.log_acesso);
  const Execucao e = rodar(false);
  const Esperado esperado{todos(m), {}};
  conferir_resumo(e, m, esperado);
  conferir_eventos(e, m, esperado);
  EXPECT_EQ(listar(cliente()), listar(origem()));
  EXPECT_EQ(ler_arquivo(estado()), estado_esperado("1.0", "QuorvalineOT.exe", m.arquivos, cliente()));

  // Every object once; manifest and signature once each, with the same time stamp.
  std::multiset<std::string> esperados;
  for (const auto& [_, entrada] : m.arquivos) esperados.insert(objeto(entrada));
  EXPECT_EQ(objetos_pedidos(log), esperados);
  const auto manifestos = log.desde_a_marca("/" + nome + "/manifest.json?t=");
  const auto assinaturas = log.desde_a_marca("/" + nome + "/manifest.json.sig?t=");
  ASSERT_EQ(manifestos.size(), 1u);
  ASSERT_EQ(assinaturas.size(), 1u);
  const auto t = [](const std::string& linha) {
    std::istringstream campos(linha);
    std::string metodo, uri;
    campos >> metodo >> uri;
    return uri.substr(uri.find("?t=") + 3);
  };
  EXPECT_EQ(t(manifestos[0]), t(assinaturas[0]));
  const auto agora =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  EXPECT_LE(std::abs(std::stoll(t(manifestos[0])) - agora.count()), 120);
}

TEST_F(PontaAPonta, SegundaExecucaoConfiaNosArquivosSemLerNemBaixar) {
  const qv::Manifesto m = publicar(origem(), "1.0", "QuorvalineOT.exe");
  ASSERT_EQ(rodar(false).codigo, 0);
  const std::string estado_antes = ler_arquivo(estado());

  // Same size, same last-write time, other bytes: only a run that reads the file notices.
  const std::string alvo = "mapas/mundo.otbm";
  struct stat antes {};
  ASSERT_EQ(::stat((cliente() / alvo).c_str(), &antes), 0);
  std::string adulterado = ler_arquivo(cliente() / alvo);
  adulterado[12345] ^= 0x55;
  escrever(cliente() / alvo, adulterado);
  const timespec tempos[2] = {antes.st_atim, antes.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (cliente() / alvo).c_str(), tempos, 0), 0);

  LogAcesso log(servidor.log_acesso);
  const Execucao confiante = rodar(false);
  conferir_resumo(confiante, m, {});
  conferir_eventos(confiante, m, {});
  EXPECT_TRUE(objetos_pedidos(log).empty());
  EXPECT_EQ(ler_arquivo(cliente() / alvo), adulterado);
  EXPECT_EQ(ler_arquivo(estado()), estado_antes);

  // verificarTudo hashes every file, the large one after its own event, and repairs the one.
  log.marcar();
  const Execucao completa = rodar(true);
  const Esperado esperado{{alvo}, {"dados/grande.pak"}};
  conferir_resumo(completa, m, esperado);
  conferir_eventos(completa, m, esperado);
  EXPECT_EQ(objetos_pedidos(log), std::multiset<std::string>{objeto(m.arquivos.at(alvo))});
  EXPECT_EQ(listar(cliente()), listar(origem()));
  EXPECT_EQ(ler_arquivo(estado()), estado_esperado("1.0", "QuorvalineOT.exe", m.arquivos, cliente()));
}

TEST_F(PontaAPonta, NovaVersaoInstalaSoAsMudancasERemoveAsRetiradas) {
  const qv::Manifesto v1 = publicar(origem(), "1.0", "QuorvalineOT.exe");
  ASSERT_EQ(rodar(false).codigo, 0);
  // A file the launcher never recorded is the player's, and stays.
  escrever(cliente() / "extra/meu_save.dat", "progresso do jogador");

  const fs::path v2_origem = pasta / "origem2";
  fs::copy(origem(), v2_origem, fs::copy_options::recursive);
  Esperado esperado;
  std::set<std::string> retirados;
  std::uint64_t n = 0;
  for (const auto& [caminho, entrada] : v1.arquivos) {
    ++n;
    if (caminho.starts_with("sons/antigos/") || n % 41 == 0) {
      fs::remove(v2_origem / caminho);
      retirados.insert(caminho);
    } else if (n % 13 == 0) {
      // Same size, new content: the recorded hash no longer matches, so the file is hashed.
      escrever(v2_origem / caminho, conteudo(entrada.tamanho, n + 7000, n % 2 == 0));
      esperado.pendentes.insert(caminho);
    } else if (n % 17 == 0) {
      escrever(v2_origem / caminho, conteudo(entrada.tamanho + 100, n + 8000, n % 2 == 0));
      esperado.pendentes.insert(caminho);
    }
  }
  escrever(v2_origem / "dados/grande.pak", conteudo(v1.arquivos.at("dados/grande.pak").tamanho, 9000, false));
  esperado.pendentes.insert("dados/grande.pak");
  esperado.lidos.insert("dados/grande.pak");
  for (std::uint64_t k = 0; k < 15; ++k) {
    const std::string caminho = (k % 2 ? "novidades/sub/novo_" : "dados/novo_") + std::to_string(k) + ".dat";
    escrever(v2_origem / caminho, conteudo(1000 + k * 7919, 10000 + k, k % 3 == 0));
    esperado.pendentes.insert(caminho);
  }
  // The new version moves its executable into a folder.
  escrever(v2_origem / "bin/QuorvalineOT.exe", conteudo(60000, 9100, false));
  esperado.pendentes.insert("bin/QuorvalineOT.exe");
  ASSERT_GT(retirados.size(), 30u);
  ASSERT_GT(esperado.pendentes.size(), 40u);
  const qv::Manifesto v2 = publicar(v2_origem, "2.0", "bin/QuorvalineOT.exe");

  LogAcesso log(servidor.log_acesso);
  const Execucao e = rodar(false);
  conferir_resumo(e, v2, esperado);
  conferir_eventos(e, v2, esperado);
  std::multiset<std::string> esperados;
  for (const auto& c : esperado.pendentes) esperados.insert(objeto(v2.arquivos.at(c)));
  EXPECT_EQ(objetos_pedidos(log), esperados);

  auto esperado_no_disco = listar(v2_origem);
  esperado_no_disco["extra/meu_save.dat"] = sha256_de(cliente() / "extra/meu_save.dat");
  EXPECT_EQ(listar(cliente()), esperado_no_disco);
  // Folders are never removed, even when all their files were.
  EXPECT_TRUE(fs::is_directory(cliente() / "sons/antigos"));
  EXPECT_EQ(ler_arquivo(estado()), estado_esperado("2.0", "bin/QuorvalineOT.exe", v2.arquivos, cliente()));
}

TEST_F(PontaAPonta, NomesNoLimiteDoPublicadorInstalam) {
  // The longest file names the publisher takes, plain (one temporary beside it) and compressed
  // (two), in a folder whose own name has the system's whole 255 bytes.
  const fs::path limite = pasta / "limite";
  escrever(limite / "QuorvalineOT.exe", conteudo(5000, 1, false));
  escrever(limite / std::string(243, 'p'), conteudo(70000, 2, false));
  escrever(limite / std::string(255, 'd') / std::string(243, 'g'), conteudo(70000, 3, true));
  const qv::Manifesto m = publicar(limite, "1.0", "QuorvalineOT.exe");
  ASSERT_TRUE(m.arquivos.at(std::string(255, 'd') + "/" + std::string(243, 'g')).gz);

  const Execucao e = rodar(false);
  conferir_resumo(e, m, {todos(m), {}});
  EXPECT_EQ(listar(cliente()), listar(limite));
}

TEST_F(PontaAPonta, ManifestoQueNaoConfereNaoMexeEmNada) {
  publicar(origem(), "1.0", "QuorvalineOT.exe");
  ASSERT_EQ(rodar(false).codigo, 0);
  const auto cliente_antes = listar(cliente());
  const std::string estado_antes = ler_arquivo(estado());

  // A new version whose manifest was changed after signing, or checked with another key.
  fs::copy(origem(), pasta / "origem2", fs::copy_options::recursive);
  escrever(pasta / "origem2" / "vazio.dat", "agora tem conteúdo");
  publicar(pasta / "origem2", "2.0", "QuorvalineOT.exe");
  const std::string assinado = ler_arquivo(servida / "manifest.json");
  escrever(servida / "manifest.json", assinado + " ");
  const Execucao alterado = rodar(true);
  escrever(servida / "manifest.json", assinado);
  const auto outra_chave = qv::publicacao::gerar_chave(pasta / "outra.pem");
  ASSERT_TRUE(outra_chave) << outra_chave.error();
  const Execucao chave_errada = executar_motorista(url(), base(), *outra_chave, true);

  for (const Execucao* e : {&alterado, &chave_errada}) {
    EXPECT_EQ(e->codigo, 1) << e->saida;
    EXPECT_EQ(e->erro, "A assinatura do patch não confere. Tente de novo em alguns minutos.");
    ASSERT_EQ(e->eventos.size(), 1u) << e->saida;
    EXPECT_EQ(e->eventos[0].fase, "conectando");
  }
  EXPECT_EQ(listar(cliente()), cliente_antes);
  EXPECT_EQ(ler_arquivo(estado()), estado_antes);
}

}  // namespace
