/*
 * Unpacks one gzip member from a file into a newly created file, hashing and counting the decoded
 * bytes as they pass. DecodificadorGzip parses the gzip header and trailer itself and hands only
 * the raw DEFLATE data to zlib. Bytes flow from the source into leitor_, then into entrada_, which
 * inflate and proximo_byte consume in turn, so header, data and trailer are read from one
 * continuous window. descompactar_e_conferir pulls decoded blocks, feeds Sha256 and the target
 * file, and stops once the count passes its limit.
 */
#include "patcher/atualizacao/descompactar.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "patcher/base/handle.hpp"
#include "patcher/cripto/sha256.hpp"
#include "patcher/plataforma/arquivo.hpp"

namespace qv {

namespace {

// The size of each read from the source file; encher gathers up to four of these into one inflate
// input.
constexpr std::size_t BUFFER_LEITOR = 8 * 1024;
constexpr std::size_t BUFFER_ENTRADA = 32 * 1024;
constexpr std::size_t BUFFER_SAIDA = 256 * 1024;
constexpr std::size_t BUFFER_ESCRITA = 8 * 1024;

constexpr const char* ERRO_FIM_INESPERADO = "unexpected end of file";
constexpr const char* ERRO_CABECALHO = "invalid gzip header";
constexpr const char* ERRO_CHECKSUM = "corrupt gzip stream does not have a matching checksum";
constexpr const char* ERRO_DEFLATE = "corrupt deflate stream";
constexpr const char* ERRO_DEFLATE_INCOMPLETO = "incomplete deflate stream";

// Gzip FLG bits; bits 5 to 7 are reserved, and a header with any of them set is rejected.
constexpr unsigned char FHCRC = 0x02;
constexpr unsigned char FEXTRA = 0x04;
constexpr unsigned char FNAME = 0x08;
constexpr unsigned char FCOMMENT = 0x10;
constexpr unsigned char FLAGS_RESERVADOS = 0xE0;

// A raw DEFLATE inflater; the gzip header and trailer are read by DecodificadorGzip.
void encerrar_inflador(z_stream* z) {
  inflateEnd(z);
  delete z;
}
using Inflador = handle<z_stream, encerrar_inflador>;

// Negative window bits select raw DEFLATE with a 32 KiB window, with no zlib or gzip wrapper, so
// the wrapper bytes stay for this code to read.
Inflador novo_inflador() {
  Inflador z(new z_stream{});
  // Only memory exhaustion can fail here: a broken invariant.
  if (inflateInit2(z.get(), -MAX_WBITS) != Z_OK) std::abort();
  return z;
}

// Decodes one gzip member from a file: our own header and trailer reader around zlib's raw
// inflate, so that each way of failing has its own text.
class DecodificadorGzip {
 public:
  // z_ and the buffers are initialized by declaration order before this body runs. A header
  // failure is only stored, so construction itself never fails.
  explicit DecodificadorGzip(ArquivoLeitura& origem)
      : origem_(origem), leitor_(BUFFER_LEITOR), entrada_(BUFFER_ENTRADA) {
    // avail_in 0 makes the first proximo_byte or ler refill before reading.
    z_->next_in = entrada_.data();
    z_->avail_in = 0;
    if (auto r = ler_cabecalho(); !r) erro_ = r.error();
  }

  // Decoded bytes into `saida`, 0 once the member has ended and its trailer matched.
  std::expected<std::size_t, std::string> ler(unsigned char* saida, std::size_t maximo) {
    // The first error is sticky: every later call returns the same text.
    if (erro_) return std::unexpected(*erro_);
    if (terminado_) return 0;
    // Inflate has ended but the trailer is still unread.
    if (membro_fechado_) return fechar();
    for (;;) {
      // Refills only once inflate has used all its input, because encher overwrites entrada_ from
      // the start.
      if (z_->avail_in == 0 && !fim_origem_) {
        if (auto r = encher(); !r) return std::unexpected(r.error());
      }
      z_->next_out = saida;
      z_->avail_out = static_cast<uInt>(maximo);
      int ret = inflate(z_.get(), Z_NO_FLUSH);
      std::size_t produzidos = maximo - z_->avail_out;
      // The CRC-32 and the count cover the decoded bytes, which is what the gzip trailer records.
      crc_ = crc32(crc_, saida, static_cast<uInt>(produzidos));
      contagem_ += produzidos;
      // At stream end, any input past the DEFLATE data stays in next_in, where fechar reads the
      // trailer.
      if (ret == Z_STREAM_END) {
        membro_fechado_ = true;
        // The last bytes go out first; the trailer is checked at the next call.
        if (produzidos > 0) return produzidos;
        return fechar();
      }
      if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR) return falhar(ERRO_DEFLATE);
      if (ret == Z_MEM_ERROR) std::abort();
      // Otherwise nothing came out, and the loop retries with more input.
      if (produzidos > 0) return produzidos;
      // For a file cut inside the DEFLATE data: nothing is produced, no input is left and the
      // source has ended.
      if (z_->avail_in == 0 && fim_origem_) return falhar(ERRO_DEFLATE_INCOMPLETO);
    }
  }

 private:
  std::unexpected<std::string> falhar(std::string texto) {
    erro_ = texto;
    return std::unexpected(std::move(texto));
  }

  // Refills the decoder's input from the buffered reader.
  std::expected<void, std::string> encher() {
    std::size_t cheios = 0;
    while (cheios < entrada_.size()) {
      if (pos_leitor_ == fim_leitor_) {
        auto n = origem_.ler(leitor_.data(), leitor_.size());
        if (!n) return std::unexpected(n.error());
        pos_leitor_ = 0;
        fim_leitor_ = *n;
        if (*n == 0) {
          fim_origem_ = true;
          break;
        }
      }
      std::size_t copiar = std::min(entrada_.size() - cheios, fim_leitor_ - pos_leitor_);
      std::copy_n(leitor_.data() + pos_leitor_, copiar, entrada_.data() + cheios);
      pos_leitor_ += copiar;
      cheios += copiar;
    }
    z_->next_in = entrada_.data();
    z_->avail_in = static_cast<uInt>(cheios);
    return {};
  }

  // The next input byte outside the DEFLATE data, or nothing at the end of the source.
  std::expected<std::optional<unsigned char>, std::string> proximo_byte() {
    if (z_->avail_in == 0 && !fim_origem_) {
      if (auto r = encher(); !r) return std::unexpected(r.error());
    }
    if (z_->avail_in == 0) return std::nullopt;
    unsigned char b = *z_->next_in++;
    --z_->avail_in;
    return b;
  }

  // A null destino skips the bytes, and a null crc leaves them out of the header checksum. Running
  // out of source gives ERRO_FIM_INESPERADO.
  std::expected<void, std::string> ler_bytes(unsigned char* destino, std::size_t n, uLong* crc) {
    for (std::size_t i = 0; i < n; ++i) {
      auto b = proximo_byte();
      if (!b) return std::unexpected(b.error());
      if (!*b) return std::unexpected(ERRO_FIM_INESPERADO);
      if (crc) *crc = crc32(*crc, &**b, 1);
      if (destino) destino[i] = **b;
    }
    return {};
  }

  // The zero-terminated gzip name or comment is consumed, terminator included.
  std::expected<void, std::string> ler_texto_terminado(uLong* crc) {
    for (;;) {
      unsigned char b = 0;
      if (auto r = ler_bytes(&b, 1, crc); !r) return r;
      if (b == 0) return {};
    }
  }

  std::expected<void, std::string> ler_cabecalho() {
    uLong crc = crc32(0, nullptr, 0);
    unsigned char fixo[10];
    if (auto r = ler_bytes(fixo, sizeof fixo, &crc); !r) return r;
    // ID1, ID2, and CM 8 for deflate. MTIME, XFL and OS are read into the CRC but otherwise
    // ignored.
    if (fixo[0] != 0x1f || fixo[1] != 0x8b || fixo[2] != 8 || (fixo[3] & FLAGS_RESERVADOS) != 0) {
      return std::unexpected(ERRO_CABECALHO);
    }
    const unsigned char flags = fixo[3];
    if (flags & FEXTRA) {
      unsigned char tamanho[2];
      if (auto r = ler_bytes(tamanho, 2, &crc); !r) return r;
      // XLEN is little-endian; the bytes 0x10 0x00 skip 16 extra bytes.
      if (auto r = ler_bytes(nullptr, tamanho[0] | (tamanho[1] << 8), &crc); !r) return r;
    }
    if (flags & FNAME) {
      if (auto r = ler_texto_terminado(&crc); !r) return r;
    }
    if (flags & FCOMMENT) {
      if (auto r = ler_texto_terminado(&crc); !r) return r;
    }
    if (flags & FHCRC) {
      unsigned char esperado[2];
      if (auto r = ler_bytes(esperado, 2, nullptr); !r) return r;
      // FHCRC holds the low 16 bits of the CRC-32 of every header byte before it.
      if (static_cast<uLong>(esperado[0] | (esperado[1] << 8)) != (crc & 0xffff))
        return std::unexpected(ERRO_CHECKSUM);
    }
    return {};
  }

  // Checks the trailer: CRC-32, then the count modulo 2^32.
  std::expected<std::size_t, std::string> fechar() {
    unsigned char trailer[8];
    if (auto r = ler_bytes(trailer, sizeof trailer, nullptr); !r) return falhar(r.error());
    auto le32 = [](const unsigned char* p) {
      return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
             std::uint32_t(p[3]) << 24;
    };
    // The size field is the count mod 2^32. For 5 GiB of content, 5368709120 mod 4294967296 is
    // 1073741824.
    if (le32(trailer) != static_cast<std::uint32_t>(crc_) ||
        le32(trailer + 4) != static_cast<std::uint32_t>(contagem_)) {
      return falhar(ERRO_CHECKSUM);
    }
    // Later reads return 0 without reading the trailer again.
    terminado_ = true;
    return 0;
  }

  ArquivoLeitura& origem_;
  // Staging for source reads; pos_leitor_ to fim_leitor_ is the part not yet copied into entrada_.
  std::vector<unsigned char> leitor_;
  std::size_t pos_leitor_ = 0;
  std::size_t fim_leitor_ = 0;
  std::vector<unsigned char> entrada_;
  Inflador z_ = novo_inflador();
  // Set once a source read has returned 0 bytes.
  bool fim_origem_ = false;
  bool membro_fechado_ = false;
  bool terminado_ = false;
  std::optional<std::string> erro_;
  uLong crc_ = crc32(0, nullptr, 0);
  std::uint64_t contagem_ = 0;
};

}  // namespace

std::expected<ConteudoDescompactado, std::string> descompactar_e_conferir(std::filesystem::path origem,
                                                                          std::filesystem::path destino,
                                                                          std::uint64_t limite) {
  auto fonte = ArquivoLeitura::abrir(origem, false);
  if (!fonte) return std::unexpected(fonte.error());
  // A header error is held by the decoder and shows at its first read, after the target exists.
  DecodificadorGzip decodificador(*fonte);
  auto alvo = ArquivoEscrita::criar_novo(destino, BUFFER_ESCRITA);
  if (!alvo) return std::unexpected(alvo.error());

  std::vector<unsigned char> saida(BUFFER_SAIDA, 0);
  Sha256 hash;
  std::uint64_t contagem = 0;
  for (;;) {
    std::size_t pedir = saida.size();
    // Asking for at most one byte past the limit is enough to know the content is too long.
    if (limite - contagem < pedir) pedir = static_cast<std::size_t>(limite - contagem + 1);
    auto n = decodificador.ler(saida.data(), pedir);
    if (!n) return std::unexpected(n.error());
    // 0 only comes once the trailer's CRC and size have matched.
    if (*n == 0) break;
    hash.atualizar(saida.data(), *n);
    if (auto r = alvo->escrever(saida.data(), *n); !r) return std::unexpected(r.error());
    contagem += *n;
    // Stops without reading the trailer, so the result's count, above limite, cannot match.
    if (contagem > limite) break;
  }
  // The size and time recorded are those the writing descriptor reported.
  auto gravado = alvo->concluir();
  if (!gravado) return std::unexpected(gravado.error());
  return ConteudoDescompactado{hash.hex_final(), contagem, *gravado};
}

}  // namespace qv
