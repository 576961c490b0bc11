#include "publicacao.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "openssl.hpp"
#include "patcher/base/erro_sistema.hpp"
#include "patcher/base/utf8.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv::publicacao {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCO = 256 * 1024;

std::string erro_openssl(std::string_view contexto) {
  const unsigned long codigo = ERR_get_error();
  char texto[256] = "erro desconhecido";
  if (codigo != 0) ERR_error_string_n(codigo, texto, sizeof texto);
  ERR_clear_error();
  return std::string(contexto) + ": " + texto;
}

std::string base64(const unsigned char* dados, std::size_t tamanho) {
  std::string saida(4 * ((tamanho + 2) / 3), '\0');
  const int escritos =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()), dados, static_cast<int>(tamanho));
  saida.resize(static_cast<std::size_t>(escritos));
  return saida;
}

// Writes `conteudo` to `destino` through a temporary file beside it and a rename.
std::expected<void, std::string> escrever_substituindo(const fs::path& destino, std::string_view conteudo) {
  fs::path temporario = destino;
  temporario += ".tmp";
  auto arquivo = ArquivoEscrita::criar(temporario, BLOCO);
  if (!arquivo) return std::unexpected("Não consegui criar " + temporario.string() + ": " + arquivo.error());
  auto ok = arquivo->escrever(conteudo.data(), conteudo.size());
  if (auto concluido = ok ? arquivo->concluir() : std::unexpected(ok.error()); !concluido)
    ok = std::unexpected(concluido.error());
  if (!ok) return std::unexpected("Não consegui escrever " + temporario.string() + ": " + ok.error());
  std::error_code ec;
  fs::rename(temporario, destino, ec);
  if (ec) return std::unexpected("Não consegui renomear " + temporario.string() + ": " + erro_sistema(ec));
  return {};
}

std::expected<EvpPkeyPtr, std::string> ler_chave_privada(const fs::path& pem) {
  BioPtr bio(BIO_new_file(pem.c_str(), "r"));
  if (!bio) return std::unexpected(erro_openssl("Não consegui abrir a chave " + pem.string()));
  EvpPkeyPtr chave(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!chave) return std::unexpected(erro_openssl("Chave privada ilegível em " + pem.string()));
  if (EVP_PKEY_id(chave.get()) != EVP_PKEY_ED25519) {
    return std::unexpected("A chave em " + pem.string() + " não é Ed25519");
  }
  return chave;
}

std::expected<std::string, std::string> publica_de(EVP_PKEY* chave) {
  unsigned char bruta[32];
  std::size_t tamanho = sizeof bruta;
  if (EVP_PKEY_get_raw_public_key(chave, bruta, &tamanho) != 1 || tamanho != sizeof bruta) {
    return std::unexpected(erro_openssl("Não consegui ler a chave pública"));
  }
  return base64(bruta, tamanho);
}

// The content of one source file, read once: SHA-256 and size.
struct Resumo {
  std::string sha256;
  std::uint64_t tamanho = 0;
};

std::expected<Resumo, std::string> resumir(const fs::path& arquivo) {
  auto entrada = ArquivoLeitura::abrir(arquivo);
  if (!entrada) return std::unexpected("Não consegui abrir " + arquivo.string() + ": " + entrada.error());
  Sha256 sha;
  std::vector<char> buffer(BLOCO);
  Resumo resumo;
  for (;;) {
    auto n = entrada->ler(buffer.data(), buffer.size());
    if (!n) return std::unexpected("Não consegui ler " + arquivo.string() + ": " + n.error());
    if (*n == 0) break;
    sha.atualizar(buffer.data(), *n);
    resumo.tamanho += *n;
  }
  resumo.sha256 = sha.hex_final();
  return resumo;
}

// A deflate stream writing one gzip member (RFC 1952).
class Compressor {
 public:
  Compressor() {
    // windowBits 15 + 16 makes zlib write the gzip header and trailer itself.
    pronto_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Compressor() {
    if (pronto_) deflateEnd(&z_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  bool pronto() const { return pronto_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool pronto_ = false;
};

// Compresses `origem` into `destino` and returns the size written.
std::expected<std::uint64_t, std::string> comprimir(const fs::path& origem, const fs::path& destino) {
  auto entrada = ArquivoLeitura::abrir(origem);
  if (!entrada) return std::unexpected("Não consegui abrir " + origem.string() + ": " + entrada.error());
  auto saida = ArquivoEscrita::criar(destino, BLOCO);
  if (!saida) return std::unexpected("Não consegui criar " + destino.string() + ": " + saida.error());
  Compressor compressor;
  if (!compressor.pronto()) return std::unexpected(std::string("zlib indisponível"));
  z_stream& z = compressor.z();
  std::vector<unsigned char> lido(BLOCO), comprimido(BLOCO);
  std::uint64_t escritos = 0;
  int modo = Z_NO_FLUSH;
  while (modo != Z_FINISH) {
    auto n = entrada->ler(lido.data(), lido.size());
    if (!n) return std::unexpected("Não consegui ler " + origem.string() + ": " + n.error());
    if (*n == 0) modo = Z_FINISH;
    z.next_in = lido.data();
    z.avail_in = static_cast<uInt>(*n);
    int estado = Z_OK;
    do {
      z.next_out = comprimido.data();
      z.avail_out = static_cast<uInt>(comprimido.size());
      estado = deflate(&z, modo);
      if (estado == Z_STREAM_ERROR) return std::unexpected(std::string("falha do zlib ao comprimir"));
      const std::size_t produzidos = comprimido.size() - z.avail_out;
      if (auto ok = saida->escrever(comprimido.data(), produzidos); !ok) {
        return std::unexpected("Não consegui escrever " + destino.string() + ": " + ok.error());
      }
      escritos += produzidos;
    } while (z.avail_out == 0 || (modo == Z_FINISH && estado != Z_STREAM_END));
  }
  if (auto ok = saida->concluir(); !ok) {
    return std::unexpected("Não consegui escrever " + destino.string() + ": " + ok.error());
  }
  return escritos;
}

fs::path caminho_objeto(const fs::path& destino, const std::string& sha256, bool gz) {
  return destino / "arquivos" / sha256.substr(0, 2) / (sha256 + (gz ? ".gz" : ".bin"));
}

// Puts one file's object into the tree and gives its manifest entry.
std::expected<Entrada, std::string> publicar_arquivo(const fs::path& arquivo, const fs::path& destino,
                                                     Compressao compressao, std::atomic<std::uint64_t>& novos,
                                                     unsigned indice) {
  auto resumo = resumir(arquivo);
  if (!resumo) return std::unexpected(resumo.error());
  Entrada entrada{resumo->sha256, resumo->tamanho, std::nullopt};
  const fs::path gz = caminho_objeto(destino, entrada.sha256, true);
  const fs::path bin = caminho_objeto(destino, entrada.sha256, false);
  std::error_code ec;
  // Objects are named by content: one already in the tree is the same file.
  if (compressao != Compressao::nunca && fs::is_regular_file(gz, ec)) {
    const auto tamanho_gz = fs::file_size(gz, ec);
    if (ec) return std::unexpected("Não consegui ler " + gz.string() + ": " + erro_sistema(ec));
    entrada.gz = tamanho_gz;
    return entrada;
  }
  if (compressao != Compressao::sempre && fs::is_regular_file(bin, ec)) return entrada;

  fs::create_directories(gz.parent_path(), ec);
  if (ec) return std::unexpected("Não consegui criar " + gz.parent_path().string() + ": " + erro_sistema(ec));
  // Unique per process and worker, so two workers with equal content never share a temporary.
  const std::string sufixo = ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(indice);
  if (compressao != Compressao::nunca) {
    fs::path temporario = gz;
    temporario += sufixo;
    auto tamanho_gz = comprimir(arquivo, temporario);
    if (!tamanho_gz) {
      fs::remove(temporario, ec);
      return std::unexpected(tamanho_gz.error());
    }
    const bool compensa =
        *tamanho_gz <= entrada.tamanho - entrada.tamanho / 10 && *tamanho_gz < entrada.tamanho;
    if (compressao == Compressao::sempre || compensa) {
      fs::rename(temporario, gz, ec);
      if (ec)
        return std::unexpected("Não consegui renomear " + temporario.string() + ": " + erro_sistema(ec));
      entrada.gz = *tamanho_gz;
      novos.fetch_add(1);
      return entrada;
    }
    fs::remove(temporario, ec);
  }
  fs::path temporario = bin;
  temporario += sufixo;
  fs::copy_file(arquivo, temporario, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporario, bin, ec);
  if (ec) {
    std::error_code ignorado;
    fs::remove(temporario, ignorado);
    return std::unexpected("Não consegui copiar " + arquivo.string() + ": " + erro_sistema(ec));
  }
  novos.fetch_add(1);
  return entrada;
}

// The name as a terminal can show it: each byte that is not part of valid UTF-8 as \xNN.
std::string legivel(std::string_view nome) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string saida;
  for (std::size_t i = 0; i < nome.size();) {
    const std::size_t inicio = i;
    if (decodificar_utf8(nome, i)) {
      saida.append(nome.substr(inicio, i - inicio));
    } else {
      const auto b = static_cast<unsigned char>(nome[i++]);
      saida += "\\x";
      saida += HEX[b >> 4];
      saida += HEX[b & 0xf];
    }
  }
  return saida;
}

// The launcher downloads a file into temporaries beside it, named by the file's name and a
// suffix (".qv-download" for the body, ".qv-part" for what a gzip object unpacks to), and the
// system takes no name longer than NAME_MAX (255) bytes: with the longer suffix's 12, a file's
// own name may have at most 243 bytes. Folders get no temporaries; theirs may have 255.
constexpr std::size_t NOME_MAXIMO = NAME_MAX - std::max(SUFIXO_DOWNLOAD.size(), SUFIXO_PARTE.size());
static_assert(NOME_MAXIMO == 243);

// A path that the launcher's rule refuses, or that is not UTF-8 (its reader refuses such a
// string), would make it refuse the whole manifest; a name too long for its temporaries would
// fail every install of the file. Checked name by name, before any object is written, so that
// the text says which one.
std::expected<void, std::string> conferir_caminho(const std::string& caminho) {
  if (!utf8_valido(caminho) || !validar_caminho(caminho)) {
    return std::unexpected("Caminho que o launcher recusaria: " + legivel(caminho));
  }
  const std::size_t barra = caminho.rfind('/');
  const std::size_t nome = barra == std::string::npos ? caminho.size() : caminho.size() - barra - 1;
  if (nome > NOME_MAXIMO) {
    return std::unexpected("Nome de arquivo longo demais para o launcher (mais de " +
                           std::to_string(NOME_MAXIMO) + " bytes): " + legivel(caminho));
  }
  return {};
}

// The launcher's own reading of manifest bytes, as it reads them once their signature passes.
std::expected<void, std::string> conferir_como_o_launcher(std::string_view bytes) {
  if (auto lido = conferir_manifesto(bytes); !lido)
    return std::unexpected("O launcher recusaria este manifesto: " + lido.error());
  return {};
}

}  // namespace

std::string escrever_manifesto(const Manifesto& manifesto) {
  std::string saida = "{\"versao\":";
  json::escrever_texto(saida, manifesto.versao);
  saida += ",\"executavel\":";
  json::escrever_texto(saida, manifesto.executavel);
  saida += ",\"arquivos\":{";
  bool primeiro = true;
  for (const auto& [caminho, entrada] : manifesto.arquivos) {
    if (!primeiro) saida += ',';
    primeiro = false;
    json::escrever_texto(saida, caminho);
    saida += ":{\"sha256\":";
    json::escrever_texto(saida, entrada.sha256);
    saida += ",\"tamanho\":";
    json::escrever_numero(saida, entrada.tamanho);
    if (entrada.gz) {
      saida += ",\"gz\":";
      json::escrever_numero(saida, *entrada.gz);
    }
    saida += '}';
  }
  saida += "}}";
  return saida;
}

std::expected<std::string, std::string> assinar(const fs::path& pem, std::string_view mensagem) {
  // The exact bytes, read as the launcher will read them: publicar's checks of the names and
  // the version refuse before any object is written, and this is the guard behind them, so that
  // whatever they let by that the launcher would refuse is still never signed.
  if (auto ok = conferir_como_o_launcher(mensagem); !ok) return std::unexpected(ok.error());
  auto chave = ler_chave_privada(pem);
  if (!chave) return std::unexpected(chave.error());
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest: pure EdDSA over the whole message.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, chave->get()) != 1) {
    return std::unexpected(erro_openssl("Não consegui preparar a assinatura"));
  }
  unsigned char assinatura[64];
  std::size_t tamanho = sizeof assinatura;
  if (EVP_DigestSign(ctx.get(), assinatura, &tamanho, reinterpret_cast<const unsigned char*>(mensagem.data()),
                     mensagem.size()) != 1) {
    return std::unexpected(erro_openssl("Não consegui assinar"));
  }
  return base64(assinatura, tamanho) + "\n";
}

std::expected<std::string, std::string> gerar_chave(const fs::path& pem) {
  EvpPkeyPtr chave(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!chave) return std::unexpected(erro_openssl("Não consegui gerar a chave"));
  // O_EXCL: a key that exists is never overwritten, and the file is private from the start.
  const int fd = ::open(pem.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("Não consegui criar " + pem.string() + ": " + erro_sistema_atual());
  ::close(fd);
  BioPtr memoria(BIO_new(BIO_s_mem()));
  if (!memoria ||
      PEM_write_bio_PrivateKey(memoria.get(), chave.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(erro_openssl("Não consegui escrever a chave"));
  }
  char* dados = nullptr;
  const long tamanho = BIO_get_mem_data(memoria.get(), &dados);
  auto arquivo = ArquivoEscrita::criar(pem, BLOCO);
  auto ok = arquivo ? arquivo->escrever(dados, static_cast<std::size_t>(tamanho))
                    : std::expected<void, std::string>(std::unexpected(arquivo.error()));
  if (auto concluido = ok ? arquivo->concluir() : std::unexpected(ok.error()); !concluido)
    ok = std::unexpected(concluido.error());
  if (!ok) return std::unexpected("Não consegui escrever " + pem.string() + ": " + ok.error());
  return publica_de(chave.get());
}

std::expected<std::string, std::string> chave_publica(const fs::path& pem) {
  auto chave = ler_chave_privada(pem);
  if (!chave) return std::unexpected(chave.error());
  return publica_de(chave->get());
}

std::expected<Publicado, std::string> publicar(const Opcoes& opcoes) {
  if (auto ok = conferir_caminho(opcoes.executavel); !ok) return std::unexpected(ok.error());
  // The launcher records the manifest's version as the installed one, and an empty one means
  // that no install has finished: it would never let the client be played.
  if (opcoes.versao.empty())
    return std::unexpected(
        std::string("Versão vazia: o launcher daria o cliente por não instalado e nunca o "
                    "deixaria jogar"));
  // The version and the executable as the launcher would read them, before any object is
  // written; assinar reads the whole manifest again before it signs it.
  if (auto ok = conferir_como_o_launcher(escrever_manifesto({opcoes.versao, opcoes.executavel, {}})); !ok)
    return std::unexpected(ok.error());
  // Fail on the key before any object is written.
  if (auto chave = ler_chave_privada(opcoes.chave_privada); !chave) return std::unexpected(chave.error());

  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> arquivos;
  fs::recursive_directory_iterator it(opcoes.origem, fs::directory_options::follow_directory_symlink, ec);
  if (ec) return std::unexpected("Não consegui ler " + opcoes.origem.string() + ": " + erro_sistema(ec));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    std::string relativo = it->path().lexically_relative(opcoes.origem).generic_string();
    if (auto ok = conferir_caminho(relativo); !ok) return std::unexpected(ok.error());
    arquivos.emplace_back(std::move(relativo), it->path());
  }
  if (ec) return std::unexpected("Não consegui ler " + opcoes.origem.string() + ": " + erro_sistema(ec));
  // The launcher starts only a regular file at the executable's path, and only the tree's files
  // are installed there.
  if (std::ranges::none_of(arquivos, [&](const auto& a) { return a.first == opcoes.executavel; }))
    return std::unexpected("O executável não é um arquivo da origem: " + opcoes.executavel);

  fs::create_directories(opcoes.destino / "arquivos", ec);
  if (ec) return std::unexpected("Não consegui criar " + opcoes.destino.string() + ": " + erro_sistema(ec));

  // Hashing and gzip are CPU-bound and files are independent: one worker per core.
  std::vector<std::expected<Entrada, std::string>> entradas(arquivos.size(), std::unexpected(std::string()));
  std::atomic<std::size_t> proximo{0};
  std::atomic<std::uint64_t> novos{0};
  const unsigned n_threads =
      std::max(1u, std::min<unsigned>(opcoes.threads ? opcoes.threads : std::thread::hardware_concurrency(),
                                      static_cast<unsigned>(std::max<std::size_t>(arquivos.size(), 1))));
  {
    std::vector<std::jthread> trabalhadores;
    for (unsigned t = 0; t < n_threads; ++t) {
      trabalhadores.emplace_back([&, t] {
        for (std::size_t i = proximo++; i < arquivos.size(); i = proximo++) {
          entradas[i] = publicar_arquivo(arquivos[i].second, opcoes.destino, opcoes.compressao, novos, t);
        }
      });
    }
  }

  Publicado publicado;
  publicado.manifesto.versao = opcoes.versao;
  publicado.manifesto.executavel = opcoes.executavel;
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    if (!entradas[i]) return std::unexpected(entradas[i].error());
    publicado.manifesto.arquivos.emplace(arquivos[i].first, std::move(*entradas[i]));
  }
  publicado.objetos_novos = novos.load();
  publicado.bytes_manifesto = escrever_manifesto(publicado.manifesto);

  std::string noticias = "[]";
  if (opcoes.noticias) {
    std::ifstream entrada(*opcoes.noticias, std::ios::binary);
    if (!entrada) return std::unexpected("Não consegui ler " + opcoes.noticias->string());
    noticias.assign(std::istreambuf_iterator<char>(entrada), {});
  }
  auto assinatura = assinar(opcoes.chave_privada, publicado.bytes_manifesto);
  if (!assinatura) return std::unexpected(assinatura.error());
  // The signature goes last: until it lands, the old signature refuses the new manifest
  // rather than the other way round.
  for (const auto& [nome, conteudo] : {std::pair<const char*, const std::string*>{"noticias.json", &noticias},
                                       {"manifest.json", &publicado.bytes_manifesto},
                                       {"manifest.json.sig", &*assinatura}}) {
    if (auto ok = escrever_substituindo(opcoes.destino / nome, *conteudo); !ok)
      return std::unexpected(ok.error());
  }
  return publicado;
}

}  // namespace qv::publicacao
