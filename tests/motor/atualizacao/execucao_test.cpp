/*
 * End-to-end tests of `executar_atualizacao` against a local HTTP server. The fixture builds a
 * signed manifest and content-addressed objects with `publicar`. It can make chosen objects answer
 * 404 after a delay, or answer a path with another action. Its constructor points LOCALAPPDATA and
 * QUORVALINE_PATCH_URL at its temporary folder and server. `rodar` makes a fresh recording
 * application per run, so `eventos` holds only that run's progress. Tests check installed files,
 * saved state, events and requests, and that unsafe layouts on disk are refused. Some root-only
 * tests run the updater as other uids.
 */
#include "patcher/atualizacao/execucao.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "apoio/aplicacao_teste.hpp"
#include "apoio/chave_teste.hpp"
#include "apoio/comandos_teste.hpp"
#include "apoio/gzip_teste.hpp"
#include "apoio/pasta_temporaria.hpp"
#include "apoio/servidor_http.hpp"
#include "apoio/usuario_teste.hpp"
#include "patcher/atualizacao/estado_local.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/comandos/imediatos.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/json/escritor.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using teste::escrever_arquivo;
using teste::ler_arquivo;
namespace fs = std::filesystem;

// One client version as the patch server publishes it.
struct Versao {
  std::string versao;
  // The executable path the manifest names, by default the one in the file list.
  std::string executavel = "bin/QuorvalineOT.exe";
  std::map<std::string, std::string> arquivos;  // path → content
  // Paths listed here are stored gzip-compressed and get a ".gz" object name and a "gz" size in
  // the manifest.
  std::set<std::string> compactados;            // paths served gzip-compressed
};

// One progress event's JSON payload as decoded by `eventos`.
struct Evento {
  std::string fase;
  std::uint64_t feito, total;
  std::string arquivo;
  std::uint64_t velocidade;
};

class Atualizacao : public ::testing::Test {
 protected:
  // Members initialize in declaration order. `base_`, `mutex_` and the maps exist before
  // `servidor_`, whose handler uses them through `atender`. `servidor_` exists before
  // `url_patch_`, which needs its URL.
  Atualizacao()
      : servidor_([this](const teste::Requisicao& req) { return atender(req); }),
        localappdata_("LOCALAPPDATA", base_.caminho().c_str()),
        url_patch_("QUORVALINE_PATCH_URL", servidor_.url("/patch").c_str()) {
    // The run checks the manifest's signature against this test key's public half. The 1 ms pause
    // unit keeps the run's waits short.
    opcoes_.chave_manifesto = chave_.publica();
    opcoes_.unidade_pausa = 1ms;
  }

  // Objects are stored at /patch/arquivos/<first two hex digits>/<sha256><.bin or .gz>. "tamanho"
  // is always the uncompressed size, and "gz" the compressed object's size. The manifest text ends
  // with a newline and is signed exactly as served.
  void publicar(const Versao& v) {
    std::lock_guard t(mutex_);
    // Objects of a previous version stop being served once a new one is published.
    objetos_.clear();
    std::string m = "{\"versao\":" + json::texto(v.versao) + ",\"executavel\":" + json::texto(v.executavel) +
                    ",\"arquivos\":{";
    bool primeiro = true;
    for (const auto& [caminho, conteudo] : v.arquivos) {
      const std::string hash = sha256_hex(conteudo);
      const bool gz = v.compactados.contains(caminho);
      const std::string objeto = gz ? teste::gzip(conteudo) : conteudo;
      objetos_["/patch/arquivos/" + hash.substr(0, 2) + "/" + hash + (gz ? ".gz" : ".bin")] = objeto;
      m += (primeiro ? "" : ",") + json::texto(caminho) + ":{\"sha256\":\"" + hash +
           "\",\"tamanho\":" + std::to_string(conteudo.size());
      if (gz) m += ",\"gz\":" + std::to_string(objeto.size());
      m += "}";
      primeiro = false;
    }
    m += "}}\n";
    manifesto_ = m;
    assinatura_ = chave_.assinar(m);
  }
  // Answers the file with this content with 404, after `atraso`.
  void recusar(const std::string& conteudo, std::chrono::milliseconds atraso = 0ms) {
    std::lock_guard t(mutex_);
    // Keyed by hash, so the refusal matches either the .bin or the .gz path. Refusals survive
    // `publicar` until cleared.
    recusados_[sha256_hex(conteudo)] = atraso;
  }

  // The query string (the run's ?t= stamp) is stripped first. Refusals are checked before
  // redirects and objects, so a refused hash stays refused even where a redirect exists.
  teste::Acao atender(const teste::Requisicao& req) {
    std::unique_lock t(mutex_);
    const std::string caminho = req.alvo.substr(0, req.alvo.find('?'));
    if (caminho == "/patch/manifest.json") return teste::Resposta{.corpo = manifesto_};
    if (caminho == "/patch/manifest.json.sig") return teste::Resposta{.corpo = assinatura_};
    for (const auto& [hash, atraso] : recusados_) {
      if (caminho.find(hash) != std::string::npos) {
        // The delay is copied before unlocking, since the map may change once the lock is
        // released.
        auto espera = atraso;
        // The lock is released before sleeping, so other downloads are still served during one
        // refusal's delay.
        t.unlock();
        std::this_thread::sleep_for(espera);
        return teste::Resposta{.status = 404};
      }
    }
    if (auto d = desvios_.find(caminho); d != desvios_.end()) return d->second;
    auto it = objetos_.find(caminho);
    if (it == objetos_.end()) return teste::Resposta{.status = 404};
    return teste::Resposta{.corpo = it->second};
  }

  // A new application per run, so events from earlier runs never mix in.
  std::expected<ResumoAtualizacao, std::string> rodar(bool verificar_tudo = false) {
    app_ = std::make_shared<teste::AplicacaoGravadora>();
    return executar_atualizacao(app_, verificar_tudo, opcoes_);
  }

  std::vector<Evento> eventos() const {
    std::vector<Evento> lista;
    for (const auto& evento : app_->eventos()) {
      // Each payload must hold all five members with matching types, or the conversions throw.
      auto j = nlohmann::json::parse(evento.payload);
      lista.push_back({j["fase"], j["feito"], j["total"], j["arquivo"], j["velocidade"]});
    }
    return lista;
  }
  // Only object downloads count; manifest and signature requests are left out.
  std::vector<std::string> pedidos_de_arquivos() const {
    std::vector<std::string> lista;
    for (const auto& r : servidor_.requisicoes()) {
      if (r.alvo.starts_with("/patch/arquivos/")) lista.push_back(r.alvo);
    }
    return lista;
  }

  // The base folder that LOCALAPPDATA gives, and the client folder in it.
  fs::path local() const { return base_ / "Quorvaline"; }
  fs::path cliente() const { return local() / "cliente"; }

  teste::PastaTemporaria base_;
  teste::ChaveTeste chave_;
  std::mutex mutex_;
  std::string manifesto_, assinatura_;
  std::map<std::string, std::string> objetos_;
  std::map<std::string, std::chrono::milliseconds> recusados_;
  std::map<std::string, teste::Acao> desvios_;  // path → what the server answers there instead
  teste::ServidorHttp servidor_;
  teste::VariavelAmbiente localappdata_, url_patch_;
  OpcoesAtualizacao opcoes_;
  std::shared_ptr<teste::AplicacaoGravadora> app_;
};

// Four files: a 200 000-byte file served compressed, and an empty file, so a zero-byte download is
// covered.
const Versao V1{"1.0",
                "bin/QuorvalineOT.exe",
                {{"bin/QuorvalineOT.exe", "executavel v1"},
                 {"dados/mapa.dat", std::string(200'000, 'm')},
                 {"leiame.txt", "leia-me"},
                 {"vazio", ""}},
                {"dados/mapa.dat"}};

TEST_F(Atualizacao, InstalaTudoDepoisNadaDepoisSoAsMudancas) {
  publicar(V1);
  auto r = rodar();
  ASSERT_TRUE(r) << r.error();
  // Bytes are counted as sent over the wire: 13 for "executavel v1", the compressed map, 7 for
  // "leia-me", and 0.
  const std::uint64_t total = 13 + teste::gzip(std::string(200'000, 'm')).size() + 7 + 0;
  EXPECT_EQ(r->versao, "1.0");
  EXPECT_EQ(r->baixados, 4u);
  EXPECT_EQ(r->bytes, total);
  for (const auto& [caminho, conteudo] : V1.arquivos) EXPECT_EQ(ler_arquivo(cliente() / caminho), conteudo);

  auto ev = eventos();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front().fase, "conectando");
  // The first event carries all zeros.
  EXPECT_EQ(ev.front().feito + ev.front().total + ev.front().velocidade, 0u);
  EXPECT_EQ(ev[1].fase, "verificando");
  // During verification the total counts files, not bytes.
  EXPECT_EQ(ev[1].total, 4u);
  EXPECT_EQ(ev.back().fase, "pronto");
  EXPECT_EQ(ev.back().feito, total);
  EXPECT_EQ(ev.back().total, total);
  EXPECT_EQ(ev.back().arquivo, "");
  // Every event between verification and "pronto" is a download step with the byte total.
  for (std::size_t i = 2; i + 1 < ev.size(); ++i) {
    EXPECT_EQ(ev[i].fase, "baixando");
    EXPECT_EQ(ev[i].total, total);
  }

  // Only the game executable is made executable, so `jogar` can start it.
  namespace fs = std::filesystem;
  // Only the executable named in the manifest has the owner's execute bit.
  EXPECT_NE(fs::status(cliente() / "bin/QuorvalineOT.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(cliente() / "leiame.txt").permissions() & fs::perms::owner_exec, fs::perms::none);

  EstadoLocal estado = carregar_estado(local());
  EXPECT_EQ(estado.versao, "1.0");
  EXPECT_EQ(estado.executavel, "bin/QuorvalineOT.exe");
  ASSERT_EQ(estado.arquivos.size(), 4u);
  // The state keeps the uncompressed size, not the bytes sent.
  EXPECT_EQ(estado.arquivos["dados/mapa.dat"].tamanho, 200'000u);
  EXPECT_EQ(estado.arquivos["leiame.txt"].sha256, sha256_hex("leia-me"));

  // Both documents carry the same time stamp.
  auto reqs = servidor_.requisicoes();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_TRUE(reqs[0].alvo.starts_with("/patch/manifest.json?t="));
  // The signature is asked for with the same stamp as the manifest, so both come from one moment.
  EXPECT_EQ(reqs[1].alvo, "/patch/manifest.json.sig?t=" + reqs[0].alvo.substr(reqs[0].alvo.find('=') + 1));

  // Everything trusted: nothing is downloaded, "pronto" with nothing done.
  const auto pedidos_antes = pedidos_de_arquivos().size();
  // On the second run every file matches the state, so none is downloaded.
  r = rodar();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->baixados, 0u);
  EXPECT_EQ(r->bytes, 0u);
  EXPECT_EQ(pedidos_de_arquivos().size(), pedidos_antes);
  ev = eventos();
  EXPECT_EQ(ev.back().fase, "pronto");
  EXPECT_EQ(ev.back().feito, 0u);
  EXPECT_EQ(ev.back().total, 0u);

  // A new version: one file changed, one dropped, one added.
  Versao v2 = V1;
  v2.versao = "2.0";
  v2.arquivos["leiame.txt"] = "leia-me de novo";
  v2.arquivos.erase("vazio");
  v2.arquivos["novo/arquivo.txt"] = "novo";
  publicar(v2);
  // Even with everything verified, only the changed file and the new one are fetched. "vazio" is
  // removed because the state listed it and the manifest no longer does.
  r = rodar(true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->baixados, 2u);
  EXPECT_EQ(pedidos_de_arquivos().size(), pedidos_antes + 2);
  EXPECT_FALSE(fs::exists(cliente() / "vazio"));
  for (const auto& [caminho, conteudo] : v2.arquivos) EXPECT_EQ(ler_arquivo(cliente() / caminho), conteudo);
  estado = carregar_estado(local());
  EXPECT_EQ(estado.versao, "2.0");
  EXPECT_EQ(estado.arquivos.size(), 4u);
  EXPECT_FALSE(estado.arquivos.contains("vazio"));
}

// The environment may change while a run goes on: the run keeps to the base folder it started
// with, so its client, its lock and its state never end up in two folders.
TEST_F(Atualizacao, PastaBaseQueMudaNoMeioDaRodadaNaoDivideSeusArquivos) {
  publicar(V1);
  teste::PastaTemporaria outra;
  fs::create_directory(outra / "Quorvaline");
  const std::string antes = teste::retrato(outra.caminho());
  // Switches LOCALAPPDATA to another folder during the run, to show the run keeps the folder it
  // resolved first.
  class Mudanca : public teste::AplicacaoGravadora {
   public:
    explicit Mudanca(std::string destino) : destino_(std::move(destino)) {}
    bool emitir(std::string_view evento, std::string_view payload) override {
      // The verification's event comes after the run took its folder and loaded the state,
      // before it downloads and saves; the run's own thread is waiting on it meanwhile.
      if (payload.find("\"verificando\"") != std::string_view::npos)
        ::setenv("LOCALAPPDATA", destino_.c_str(), 1);
      return AplicacaoGravadora::emitir(evento, payload);
    }

   private:
    std::string destino_;
  };
  app_ = std::make_shared<Mudanca>(outra.caminho().string());
  // Called directly because `rodar` would replace the custom application.
  auto r = executar_atualizacao(app_, false, opcoes_);
  ASSERT_TRUE(r) << r.error();
  for (const auto& [caminho, conteudo] : V1.arquivos) EXPECT_EQ(ler_arquivo(cliente() / caminho), conteudo);
  EXPECT_EQ(carregar_estado(local()).versao, "1.0");
  // The lock stays in the original base, beside the state and client.
  EXPECT_TRUE(fs::is_regular_file(local() / "atualizacao.lock"));
  // The other base folder is left as it was.
  EXPECT_EQ(teste::retrato(outra.caminho()), antes);
}

// A user with no passwd entry and no HOME, as in a container run with an arbitrary id: the
// client lies in a folder of that user's own in the temporary folder, and a folder found there
// that is not its own is refused before anything is written.
TEST_F(Atualizacao, SemCasaInstalaNaPastaPropriaDaTemporariaERecusaUmaAlheia) {
  // Running as another uid needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "só root roda a rodada como outro usuário";
  const auto usuario = teste::usuario_sem_registro();
  ASSERT_TRUE(usuario.has_value());
  publicar(V1);
  const fs::path tmp = base_ / "tmp";
  // The test folder is opened for traversal only, so the other uid can reach `tmp` but not list
  // it.
  fs::permissions(base_.caminho(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(tmp);
  // Made like /tmp: open to all with the sticky bit.
  fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
  // Every home source is cleared, leaving TMPDIR to decide.
  teste::VariavelAmbiente sem_local{"LOCALAPPDATA", nullptr}, sem_xdg{"XDG_DATA_HOME", nullptr},
      sem_home{"HOME", nullptr}, temporaria{"TMPDIR", tmp.c_str()};
  const fs::path propria = tmp / ("Quorvaline-" + std::to_string(*usuario));
  // Runs the update as the player uid and returns its outcome as text, so results from the child
  // can be compared.
  auto rodar_como_usuario = [&] {
    return teste::texto_como_usuario(*usuario, [&] {
      auto r = rodar();
      return r ? "instalou " + r->versao : r.error();
    });
  };
  // A folder owned by the player uid with `modo`.
  auto pasta_do_usuario = [&](const fs::path& pasta, fs::perms modo) {
    fs::create_directory(pasta);
    ASSERT_EQ(::chown(pasta.c_str(), *usuario, *usuario), 0);
    fs::permissions(pasta, modo);
  };
  const std::string recusa = "Não posso usar " + propria.string() + ": ";
  const struct {
    const char* descricao;
    std::function<void()> preparar;
    std::string erro;
  } casos[] = {
      {"aberta a todos", [&] { pasta_do_usuario(propria, fs::perms::all); },
       recusa + "outros usuários podem escrever nela."},
      {"de outro usuário",
       [&] {
         fs::create_directory(propria);
         fs::permissions(propria, fs::perms::owner_all);
       },
       recusa + "pertence a outro usuário."},
      {"link para uma pasta do usuário",
       [&] {
         pasta_do_usuario(tmp / "alvo", fs::perms::owner_all);
         fs::create_directory_symlink(tmp / "alvo", propria);
       },
       recusa + "não é uma pasta."},
      {"um arquivo", [&] { escrever_arquivo(propria, "de outro"); }, recusa + "não é uma pasta."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    // Each case starts with an empty temporary folder.
    for (const auto& item : fs::directory_iterator(tmp)) fs::remove_all(item.path());
    c.preparar();
    const std::string antes = teste::retrato(tmp);
    EXPECT_EQ(rodar_como_usuario(), c.erro);
    // The refusal leaves the temporary folder exactly as it was.
    EXPECT_EQ(teste::retrato(tmp), antes);
  }

  // The refusals come before any download; an install starts the download threads.
  if (teste::FILHO_SEM_THREADS) GTEST_SKIP() << "sob o ThreadSanitizer o processo filho não inicia threads";
  for (const auto& item : fs::directory_iterator(tmp)) fs::remove_all(item.path());
  EXPECT_EQ(rodar_como_usuario(), "instalou 1.0");
  struct stat info {};
  ASSERT_EQ(::lstat(propria.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The folder the run makes is exactly 0700 and belongs to the player.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, *usuario);
  for (const auto& [caminho, conteudo] : V1.arquivos)
    EXPECT_EQ(ler_arquivo(propria / "cliente" / caminho), conteudo);
  EXPECT_TRUE(fs::is_regular_file(propria / "estado.json"));
  EXPECT_TRUE(fs::is_regular_file(propria / "atualizacao.lock"));
}

// A user with no home whose temporary folder another user can re-point or move away: while the
// launcher runs, over and over, that user flips it between the place the player's folder would
// be and a folder of its own holding a planted client under the same name. Refused before
// anything is written, every time: nothing of the player's lands in the other user's folder,
// and the planted game never runs.
TEST_F(Atualizacao, SemCasaUmaTemporariaQueOutroUsuarioTrocaDeLugarERecusada) {
  if (::geteuid() != 0) GTEST_SKIP() << "só root roda a rodada como outros usuários";
  const auto jogador = teste::usuario_sem_registro();
  ASSERT_TRUE(jogador.has_value());
  // A second uid, for the other user who tampers with the paths.
  const auto outro = teste::usuario_sem_registro(*jogador);
  ASSERT_TRUE(outro.has_value());
  publicar(V1);
  const auto aberta_para_ler = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
  // The whole tree must be readable by both uids.
  fs::permissions(base_.caminho(), aberta_para_ler);
  // Root's, open to all with the sticky bit, as /tmp is; the other user's, open to all.
  const fs::path comum = base_ / "comum", alheia = base_ / "alheia", jogado = comum / "jogado";
  const fs::path nome = "Quorvaline-" + std::to_string(*jogador);
  // A sticky folder the other user's links point to when not pointing at the planted tree.
  const fs::path sticky = base_ / "sticky";
  for (const auto& p : {comum, sticky}) {
    fs::create_directory(p);
    fs::permissions(p, fs::perms::all | fs::perms::sticky_bit);
  }
  fs::create_directory(alheia);
  // The planted client, installed-looking, under the name the player's folder takes.
  const fs::path plantada = alheia / "plantada";
  // The planted executable is a script that creates the marker file.
  teste::escrever_script(plantada / nome / "cliente" / V1.executavel, "touch '" + jogado.string() + "'\n");
  // A state claiming version 1.0 with that executable, so `jogar` would start it without
  // installing anything.
  escrever_arquivo(plantada / nome / "estado.json",
                   R"({"versao":"1.0","executavel":")" + V1.executavel + R"("})");
  // Everything under `alheia` goes to the other user; `lchown` hands over links themselves.
  for (const auto& item : fs::recursive_directory_iterator(alheia)) {
    ASSERT_EQ(::lchown(item.path().c_str(), *outro, *outro), 0);
    fs::permissions(item.path(), aberta_para_ler);
  }
  ASSERT_EQ(::chown(alheia.c_str(), *outro, *outro), 0);
  // `alheia` is the other user's and open to all, so its contents can be renamed at will.
  fs::permissions(alheia, fs::perms::all);

  // As the other user, with system calls only: the child has no business throwing.
  auto apontar = [](const fs::path& link, const fs::path& alvo) {
    const std::string novo = link.string() + ".novo";
    ::unlink(novo.c_str());
    if (::symlink(alvo.c_str(), novo.c_str()) == 0) (void)::rename(novo.c_str(), link.c_str());
  };
  // A link of the other user's to the sticky folder, and one round of its flipping.
  auto link_do_outro = [&](const fs::path& link) {
    return [&, link] {
      fs::create_directory_symlink(sticky, link);
      ASSERT_EQ(::lchown(link.c_str(), *outro, *outro), 0);
    };
  };
  // One round: the link leads to the planted tree, then back to `sticky`, ending as it began.
  auto virar = [&](const fs::path& link) {
    return [&, link] {
      apontar(link, plantada);
      apontar(link, sticky);
    };
  };
  const fs::path atalho = comum / "atalho", atalho_alheio = alheia / "atalho", minha = alheia / "minha";
  const fs::path guardada = alheia / "guardada";
  const struct {
    const char* descricao;
    std::function<void()> preparar;  // as root
    std::function<void()> trocar;    // as the other user: one round, which leaves things as it found them
    fs::path tmpdir;
    std::string erro;
  } casos[] = {
      {"TMPDIR é um link do outro usuário para uma pasta com sticky", link_do_outro(atalho), virar(atalho),
       atalho, "Não posso usar " + atalho.string() + ": é um link simbólico."},
      {"TMPDIR é um link dentro da pasta aberta do outro usuário", link_do_outro(atalho_alheio),
       virar(atalho_alheio), atalho_alheio,
       "Não posso usar " + alheia.string() + ": pertence a outro usuário."},
      {"TMPDIR é uma pasta do jogador, 0700, dentro da pasta aberta do outro usuário",
       [&] {
         fs::create_directory(minha);
         ASSERT_EQ(::chown(minha.c_str(), *jogador, *jogador), 0);
         fs::permissions(minha, fs::perms::owner_all);
       },
       [&] {
         // The player's folder moved aside, the planted one in its place, and back.
         if (::rename(minha.c_str(), guardada.c_str()) != 0) return;
         // The planted tree takes the player's place only while the player's folder is moved
         // aside, and each rename is undone.
         if (::rename(plantada.c_str(), minha.c_str()) == 0) (void)::rename(minha.c_str(), plantada.c_str());
         (void)::rename(guardada.c_str(), minha.c_str());
       },
       minha, "Não posso usar " + alheia.string() + ": pertence a outro usuário."},
  };
  teste::VariavelAmbiente sem_local{"LOCALAPPDATA", nullptr}, sem_xdg{"XDG_DATA_HOME", nullptr},
      sem_home{"HOME", nullptr};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    c.preparar();
    const std::string antes = teste::retrato(base_.caminho());
    // Each case sets its own TMPDIR for the player's runs.
    teste::VariavelAmbiente temporaria{"TMPDIR", c.tmpdir.c_str()};
    std::string respostas;
    {
      // While this object is in scope the other user keeps repeating `trocar`. The check confirms
      // it is still running when the player starts.
      teste::RepeticaoComoUsuario troca(*outro, c.trocar);
      ASSERT_FALSE(troca.parou_cedo());
      // Twenty rounds each of update, play and info, kept as a set of distinct answers. A single
      // round won by the other user would add a line.
      respostas = teste::texto_como_usuario(*jogador, [&] {
        std::set<std::string> vistas;
        for (int i = 0; i < 20; ++i) {
          const auto r = rodar();
          vistas.insert("atualizar: " + (r ? "instalou " + r->versao : r.error()));
          const auto jogo = jogar();
          vistas.insert("jogar: " + (jogo ? std::string("ok") : jogo.error()));
          vistas.insert("info: " + obter_info(*app_).pasta);
        }
        std::string texto;
        for (const auto& v : vistas) texto += v + "\n";
        return texto;
      });
    }
    // Exactly three distinct lines, in set order. Update and play both give the refusal, and info
    // reports no folder.
    EXPECT_EQ(respostas, "atualizar: " + c.erro + "\ninfo: \njogar: " + c.erro + "\n");
    EXPECT_FALSE(fs::exists(jogado));
    // Every round of the other user's ends where it began, so anything new is the player's.
    EXPECT_EQ(teste::retrato(base_.caminho()), antes);
    // Links, the player's folder and any marker are removed so the next case starts fresh.
    for (const auto& p : {atalho, atalho_alheio, minha, jogado}) fs::remove(p);
  }
}

TEST_F(Atualizacao, ArquivoRedirecionadoEhInstaladoSejaQualForOCorpoDoRedirecionamento) {
  // The run's read limit is 60 s, so three attempts that each waited on the redirect's body
  // would outlast the test's time-out.
  const auto desvio = [](const std::string& destino, const std::string& comprimento) {
    return teste::cabeca(302, {{"Location", destino}, {"Content-Length", comprimento}}, "Found");
  };
  // Ways a 302 may end: a full body, cut after 10 of 100 declared bytes, stalled, a huge declared
  // length, and a zero-length body followed by bytes no request asked for.
  const struct {
    const char* nome;
    std::function<teste::Acao(const std::string& destino)> acao;
  } casos[] = {
      {"completo",
       [](const std::string& destino) -> teste::Acao {
         return teste::Resposta{.status = 302, .cabecalhos = {{"Location", destino}}, .corpo = "mudou"};
       }},
      {"cortado",
       [&](const std::string& destino) -> teste::Acao {
         return teste::Roteiro{teste::bytes(desvio(destino, "100") + "0123456789"), teste::fechar()};
       }},
      {"parado",
       [&](const std::string& destino) -> teste::Acao {
         return teste::Roteiro{teste::bytes(desvio(destino, "100") + "0123456789"), teste::travar()};
       }},
      {"declarado enorme",
       [&](const std::string& destino) -> teste::Acao {
         return teste::Roteiro{teste::bytes(desvio(destino, "9223372036854775807") + "0123456789"),
                               teste::travar()};
       }},
      // Read on a kept connection, these bytes would be the answer to the object's own request.
      {"vazio, seguido de bytes que ninguém pediu",
       [&](const std::string& destino) -> teste::Acao {
         return teste::Roteiro{teste::bytes(desvio(destino, "0")), teste::pausa(50ms),
                               teste::bytes(std::string(40'000, 'l')), teste::travar()};
       }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string conteudo = std::string("desviado: ") + caso.nome;
    // A one-file version named after the case, so each case is a new version.
    publicar(Versao{caso.nome, "desviado.bin", {{"desviado.bin", conteudo}}, {}});
    {
      std::lock_guard t(mutex_);
      // This version has a single object, so the first entry is it.
      const auto original = objetos_.begin();
      const std::string destino = "/patch/outro-lugar/" + sha256_hex(conteudo);
      desvios_.clear();
      // The object's own path answers with the redirect, and its content is served at the
      // destination.
      desvios_[original->first] = caso.acao(destino);
      objetos_[destino] = original->second;
    }
    auto r = rodar();
    ASSERT_TRUE(r) << r.error();
    // Every kind of redirect still installs the file from its destination.
    EXPECT_EQ(r->baixados, 1u);
    EXPECT_EQ(ler_arquivo(cliente() / "desviado.bin"), conteudo);
  }
}

TEST_F(Atualizacao, DownloadFalhoGuardaOsOutrosEAVersaoAntiga) {
  // First installation with a failing file: no old version to keep.
  publicar(V1);
  recusar("leia-me");
  auto r = rodar();
  ASSERT_FALSE(r);
  // A refused object names the listed path and the HTTP status.
  EXPECT_EQ(r.error(), "Falha ao baixar leiame.txt: HTTP 404 Not Found.");
  // A failed run never reports "pronto".
  for (const auto& e : eventos()) EXPECT_NE(e.fase, "pronto");
  EstadoLocal estado = carregar_estado(local());
  // With no complete version the version stays empty. The executable and the three files that did
  // arrive are still recorded.
  EXPECT_EQ(estado.versao, "");
  EXPECT_EQ(estado.executavel, "bin/QuorvalineOT.exe");
  EXPECT_EQ(estado.arquivos.size(), 3u);
  EXPECT_FALSE(estado.arquivos.contains("leiame.txt"));
  EXPECT_EQ(ler_arquivo(cliente() / "dados/mapa.dat"), V1.arquivos.at("dados/mapa.dat"));

  {
    std::lock_guard t(mutex_);
    // Refusals outlive `publicar`, so they are cleared for the clean install of 1.0.
    recusados_.clear();
  }
  ASSERT_TRUE(rodar());
  Versao v2 = V1;
  v2.versao = "2.0";
  v2.executavel = "bin/novo.exe";
  v2.arquivos["bin/novo.exe"] = "novo executavel";
  v2.arquivos["leiame.txt"] = "leia-me 2";
  publicar(v2);
  recusar("leia-me 2");
  r = rodar();
  ASSERT_FALSE(r);
  estado = carregar_estado(local());
  // The version stays 1.0. The new executable and its file are recorded, and the entry for the
  // file that failed is dropped.
  EXPECT_EQ(estado.versao, "1.0");
  EXPECT_EQ(estado.executavel, "bin/novo.exe");
  EXPECT_TRUE(estado.arquivos.contains("bin/novo.exe"));
  EXPECT_FALSE(estado.arquivos.contains("leiame.txt"));
  // The old file stays in place: it was never replaced.
  EXPECT_EQ(ler_arquivo(cliente() / "leiame.txt"), "leia-me");
}

TEST_F(Atualizacao, DuasFalhasDaoOTextoDaQueTerminouPrimeiro) {
  publicar(V1);
  // The first file in the list fails 150 ms late, so the other refusal ends first and its text is
  // reported.
  recusar("executavel v1", 150ms);  // first in the list, ends last
  recusar("leia-me");
  auto r = rodar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Falha ao baixar leiame.txt: HTTP 404 Not Found.");
}

TEST_F(Atualizacao, FalhaAoSalvarGanhaDaFalhaDeDownload) {
  publicar(V1);
  recusar("leia-me");
  // A folder at the temporary state name makes saving fail after the downloads.
  fs::create_directories(base_ / "Quorvaline" / "estado.json.tmp");
  auto r = rodar();
  ASSERT_FALSE(r);
  // The save error replaces the download error.
  EXPECT_EQ(r.error(), "Não consegui salvar o estado: Is a directory (os error 21)");
  // The downloads of the run stay.
  EXPECT_EQ(ler_arquivo(cliente() / "dados/mapa.dat"), V1.arquivos.at("dados/mapa.dat"));
}

TEST_F(Atualizacao, SoArquivosRegistradosEAceitosSaoRemovidos) {
  publicar(V1);
  ASSERT_TRUE(rodar());
  EstadoLocal estado = carregar_estado(local());
  const ArquivoLocal qualquer{sha256_hex("x"), 1, 0};
  // A listed leftover, an entry whose file is already gone, a drive-like path, a path leaving the
  // client folder, and a folder.
  for (const char* caminho : {"largado.bin", "ja-sumiu.bin", "C:/x", "../fora.txt", "uma-pasta"}) {
    estado.arquivos[caminho] = qualquer;
  }
  // Names the system would read as a listed file ("leiame.txt"), or as a download's temporary.
  estado.arquivos[std::string("leiame.txt\0velho", 16)] = qualquer;
  estado.arquivos["largado.bin.qv-download"] = qualquer;
  estado.arquivos["largado.bin.qv-part/x"] = qualquer;
  ASSERT_TRUE(salvar_estado(local(), estado));
  escrever_arquivo(cliente() / "largado.bin", "largado");
  escrever_arquivo(cliente() / "C:" / "x", "caminho recusado");
  escrever_arquivo(base_ / "Quorvaline" / "fora.txt", "fora do cliente");
  escrever_arquivo(cliente() / "uma-pasta" / "dentro", "pastas nunca são removidas");
  // A file never in the state, which must be left alone.
  escrever_arquivo(cliente() / "solto.bin", "nunca registrado");
  escrever_arquivo(cliente() / "largado.bin.qv-download", "nome de temporário");
  escrever_arquivo(cliente() / "largado.bin.qv-part" / "x", "dentro de uma pasta de nome de temporário");

  auto r = rodar();
  ASSERT_TRUE(r) << r.error();
  // Only the leftover listed under a plain, acceptable name is removed.
  EXPECT_FALSE(fs::exists(cliente() / "largado.bin"));
  EXPECT_TRUE(fs::exists(cliente() / "C:" / "x"));
  EXPECT_TRUE(fs::exists(base_ / "Quorvaline" / "fora.txt"));
  EXPECT_TRUE(fs::exists(cliente() / "uma-pasta" / "dentro"));
  EXPECT_TRUE(fs::exists(cliente() / "solto.bin"));
  // The NUL name did not remove the real "leiame.txt".
  EXPECT_EQ(ler_arquivo(cliente() / "leiame.txt"), "leia-me");
  EXPECT_TRUE(fs::exists(cliente() / "largado.bin.qv-download"));
  EXPECT_TRUE(fs::exists(cliente() / "largado.bin.qv-part" / "x"));
  // After the run the state lists only the four manifest files.
  EXPECT_EQ(carregar_estado(local()).arquivos.size(), 4u);
}

TEST_F(Atualizacao, PastaComSufixoDeTemporarioRecusaOManifesto) {
  // The folder would stand where "dados/a.bin"'s download writes its temporary.
  Versao v = V1;
  v.arquivos["dados/a.bin"] = "a";
  // A path through a folder named like "dados/a.bin"'s download temporary.
  v.arquivos["dados/a.bin.qv-download/x"] = "x";
  publicar(v);
  auto r = rodar();
  ASSERT_FALSE(r);
  // The manifest is rejected before the base folder is made or any object is asked for.
  EXPECT_EQ(r.error(), "Caminho inválido no manifesto: dados/a.bin.qv-download/x");
  EXPECT_FALSE(fs::exists(base_ / "Quorvaline"));
  EXPECT_TRUE(pedidos_de_arquivos().empty());
}

TEST_F(Atualizacao, TotalDeBytesParaNoMaximoEmVezDeDarAVolta) {
  // Two entries of 2^63 bytes: a wrapping sum would leave just the small file's 3022.
  const std::string pequeno(3022, 'p');
  // 2^63 written in decimal; two of them add up past the 64-bit range.
  const std::string metade = std::to_string(std::uint64_t{1} << 63);
  auto entrada = [](const std::string& conteudo, const std::string& tamanho) {
    return "{\"sha256\":\"" + sha256_hex(conteudo) + "\",\"tamanho\":" + tamanho + "}";
  };
  {
    std::lock_guard t(mutex_);
    // Written by hand rather than through `publicar`, to carry sizes no real content has. Only the
    // small file's object is served.
    manifesto_ =
        "{\"versao\":\"1\",\"executavel\":\"p.bin\",\"arquivos\":{\"a.bin\":" + entrada("a", metade) +
        ",\"b.bin\":" + entrada("b", metade) + ",\"p.bin\":" + entrada(pequeno, "3022") + "}}";
    assinatura_ = chave_.assinar(manifesto_);
    objetos_["/patch/arquivos/" + sha256_hex(pequeno).substr(0, 2) + "/" + sha256_hex(pequeno) + ".bin"] =
        pequeno;
  }
  // Slow refusals keep the downloads going while the reporter ticks.
  recusar("a", 300ms);
  recusar("b", 300ms);
  ASSERT_FALSE(rodar());
  std::size_t baixando = 0;
  for (const auto& e : eventos()) {
    if (e.fase != "baixando") continue;
    ++baixando;
    // The total stops at the 64-bit maximum instead of wrapping to 3022, and at most the small
    // file counts as done.
    EXPECT_EQ(e.total, std::numeric_limits<std::uint64_t>::max());
    EXPECT_LE(e.feito, 3022u);
  }
  EXPECT_GT(baixando, 0u);
}

TEST_F(Atualizacao, TemporariosEExecutavelNaoSeguemLinksNemEsperamPorFifos) {
  // What a leftover at a temporary name, or a link in the executable's place, may reach: a file
  // outside the base folder.
  const fs::path fora = base_ / "fora.txt";
  const fs::path q = base_ / "Quorvaline";
  // `lugar` is where a link to `fora` or a FIFO is planted; `conteudo_fora` is what `fora` must
  // still hold afterwards.
  struct Caso {
    const char* nome;
    fs::path lugar;
    bool fifo;
    std::string conteudo_fora = "fora";
  };
  const Caso casos[] = {
      {"link no download", cliente() / "leiame.txt.qv-download", false},
      {"fifo no download", cliente() / "leiame.txt.qv-download", true},
      {"link no download compactado", cliente() / "dados/mapa.dat.qv-download", false},
      {"link na parte", cliente() / "dados/mapa.dat.qv-part", false},
      {"fifo na parte", cliente() / "dados/mapa.dat.qv-part", true},
      {"link no estado temporário", q / "estado.json.tmp", false},
      {"fifo no estado temporário", q / "estado.json.tmp", true},
      // The link leads to the right content, so the run takes it as installed.
      {"executável é um link", cliente() / "bin/QuorvalineOT.exe", false, "executavel v1"},
  };
  publicar(V1);
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A fresh base folder per case, so only this case's plant is present.
    fs::remove_all(q);
    fs::create_directories(caso.lugar.parent_path());
    escrever_arquivo(fora, caso.conteudo_fora);
    // Mode 0600, so a chmod reaching `fora` through a link would show.
    fs::permissions(fora, fs::perms::owner_read | fs::perms::owner_write);
    if (caso.fifo) {
      // A blocking open of a FIFO would wait for a writer forever, so the run must not open it
      // that way.
      ASSERT_EQ(::mkfifo(caso.lugar.c_str(), 0600), 0);
    } else {
      fs::create_symlink(fora, caso.lugar);
    }
    auto r = rodar();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(ler_arquivo(fora), caso.conteudo_fora);
    // Not even making the executable executable may change `fora` through the link.
    EXPECT_EQ(fs::status(fora).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& [caminho, conteudo] : V1.arquivos) EXPECT_EQ(ler_arquivo(cliente() / caminho), conteudo);
    EXPECT_EQ(carregar_estado(local()).arquivos.size(), V1.arquivos.size());
  }
}

TEST_F(Atualizacao, CarimboDeTempoAntesDe1970EZero) {
  publicar(V1);
  // A clock before 1970 sends t=0 rather than a negative stamp.
  opcoes_.relogio = [] { return std::chrono::system_clock::time_point{} - 5s; };
  ASSERT_TRUE(rodar());
  auto reqs = servidor_.requisicoes();
  EXPECT_EQ(reqs[0].alvo, "/patch/manifest.json?t=0");
  EXPECT_EQ(reqs[1].alvo, "/patch/manifest.json.sig?t=0");

  // 1 234 567 890.9 seconds is cut to whole seconds, 1234567890.
  opcoes_.relogio = [] { return std::chrono::system_clock::time_point{} + 1'234'567'890'900ms; };
  ASSERT_TRUE(rodar());
  reqs = servidor_.requisicoes();
  // The last two requests are this run's manifest and signature; earlier ones belong to the first
  // run.
  EXPECT_EQ(reqs.at(reqs.size() - 2).alvo, "/patch/manifest.json?t=1234567890");
  EXPECT_EQ(reqs.back().alvo, "/patch/manifest.json.sig?t=1234567890");
}

TEST_F(Atualizacao, FalhasAntesDaVerificacaoNaoMexemNoDisco) {
  publicar(V1);
  // Signed with a fresh, different key, so verification fails.
  assinatura_ = teste::ChaveTeste().assinar(manifesto_);
  auto r = rodar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A assinatura do patch não confere. Tente de novo em alguns minutos.");
  EXPECT_FALSE(fs::exists(base_ / "Quorvaline"));
  // Only the first event was sent before the failure.
  EXPECT_EQ(eventos().size(), 1u);

  // A client folder that cannot be created.
  publicar(V1);
  // A file stands where the base folder must go.
  escrever_arquivo(base_ / "Quorvaline", "um arquivo no lugar da pasta base");
  r = rodar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Não consegui criar " + cliente().string() + ": Not a directory (os error 20)");
}

TEST_F(Atualizacao, TravaQueNaoSeTomaDizSeAchouAlgoNoLugar) {
  publicar(V1);
  const fs::path q = base_ / "Quorvaline";
  const fs::path trava = q / "atualizacao.lock";
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string erro;
  };
  // Each thing at the lock path gives its own OS error. A FIFO fails at once with EINVAL instead
  // of waiting, and a link fails with ELOOP instead of being followed.
  const Caso casos[] = {
      {"pasta", [&] { fs::create_directories(trava); }, "Is a directory (os error 21)"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(trava.c_str(), 0600), 0); }, "Invalid argument (os error 22)"},
      {"link", [&] { fs::create_symlink(base_ / "fora", trava); },
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(q);
    fs::create_directories(q);
    caso.preparar();
    auto r = rodar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Não consegui abrir " + trava.string() + ": " + caso.erro);
    // No state is saved when the lock cannot be taken.
    EXPECT_FALSE(fs::exists(q / "estado.json"));
  }

  // Nothing lies at the path and nothing can be made there: the base folder's path leaves room
  // below the system's 4096 bytes for "Quorvaline/cliente", not for "Quorvaline/atualizacao.lock".
  constexpr std::size_t TAMANHO_BASE = 4070;
  fs::path longa = base_.caminho();
  while (TAMANHO_BASE - longa.native().size() > 201) longa /= std::string(200, 'd');
  longa /= std::string(TAMANHO_BASE - longa.native().size() - 1, 'e');
  teste::VariavelAmbiente localappdata("LOCALAPPDATA", longa.c_str());
  auto r = rodar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Não consegui criar " + (longa / "Quorvaline" / "atualizacao.lock").string() +
                           ": File name too long (os error 36)");
  // The client folder is made before the lock, so it exists even though the lock fails.
  EXPECT_TRUE(fs::is_directory(longa / "Quorvaline" / "cliente"));
}

TEST_F(Atualizacao, ManifestoOuAssinaturaGrandesDemaisEncerramARodada) {
  publicar(V1);
  // A fixed clock, so the stamp in the error's URL is t=7.
  opcoes_.relogio = [] { return std::chrono::system_clock::time_point{} + 7s; };
  for (const std::string documento : {"/patch/manifest.json", "/patch/manifest.json.sig"}) {
    SCOPED_TRACE(documento);
    // The handler answers this document with an oversized declared length and sends every other
    // request through `atender`.
    servidor_.tratar([this, documento](const teste::Requisicao& req) -> teste::Acao {
      if (req.alvo.starts_with(documento + "?"))
        return teste::Resposta{.corpo = "{", .comprimento_declarado = LIMITE_DOCUMENTO + 1};
      return atender(req);
    });
    auto r = rodar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "O servidor de atualização mandou um documento grande demais em " +
                             servidor_.url(documento) + "?t=7.");
    EXPECT_FALSE(fs::exists(base_ / "Quorvaline"));
    // The run stops after the first event and touches nothing on disk.
    EXPECT_EQ(eventos().size(), 1u);
  }
}

TEST_F(Atualizacao, AssinaturaTemLimiteProprioDe64KiB) {
  publicar(V1);
  opcoes_.relogio = [] { return std::chrono::system_clock::time_point{} + 7s; };
  const std::string assinada = assinatura_;
  struct Caso {
    const char* nome;
    teste::Resposta resposta;
    bool aceita;
  };
  const Caso casos[] = {
      // Blanks around the Base64 are trimmed, so a padded signature at the bound still verifies.
      {"no limite", {.corpo = assinada + std::string(LIMITE_ASSINATURA - assinada.size(), ' ')}, true},
      {"16 MiB de espaços", {.corpo = std::string(16 << 20, ' ')}, false},
      {"um byte além, em blocos",
       {.corpo = assinada + std::string(LIMITE_ASSINATURA + 1 - assinada.size(), ' '),
        .enquadramento = teste::Enquadramento::blocos},
       false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(base_ / "Quorvaline");
    // `caso` is captured by reference; the loop variable outlives this run.
    servidor_.tratar([this, &caso](const teste::Requisicao& req) -> teste::Acao {
      if (req.alvo.starts_with("/patch/manifest.json.sig?")) return caso.resposta;
      return atender(req);
    });
    auto r = rodar();
    if (caso.aceita) {
      EXPECT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "O servidor de atualização mandou um documento grande demais em " +
                             servidor_.url("/patch/manifest.json.sig") + "?t=7.");
    EXPECT_FALSE(fs::exists(base_ / "Quorvaline"));
    EXPECT_EQ(eventos().size(), 1u);
  }
}

TEST_F(Atualizacao, ClienteHttpQueNaoSeConstroiNaoEmiteNada) {
  publicar(V1);
  // A proxy setting that is not a URL makes building the HTTP client fail.
  teste::VariavelAmbiente proxy("http_proxy", "isto não é uma URL");
  auto r = rodar();
  ASSERT_FALSE(r);
  // The error text comes from the HTTP library as it is, before any event or request.
  EXPECT_EQ(r.error(), "builder error");
  EXPECT_TRUE(eventos().empty());
  EXPECT_TRUE(servidor_.requisicoes().empty());
}

}  // namespace
}  // namespace qv
