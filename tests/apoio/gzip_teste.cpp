/*
 * Compresses a string into one gzip stream in a single deflate call, with an optional name,
 * comment, extra field and header CRC.
 */
#include "apoio/gzip_teste.hpp"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace qv::teste {

std::string gzip(const std::string& conteudo, const CabecalhoGzip& cabecalho) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper instead of a zlib one.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 falhou");
  }
  // The copies give gz_header writable, NUL-terminated buffers that last until deflate writes the
  // header.
  std::string nome = cabecalho.nome, comentario = cabecalho.comentario, extra = cabecalho.extra;
  gz_header h{};
  h.os = 3;
  if (!extra.empty()) {
    h.extra = reinterpret_cast<Bytef*>(extra.data());
    h.extra_len = static_cast<uInt>(extra.size());
  }
  if (!nome.empty()) h.name = reinterpret_cast<Bytef*>(nome.data());
  if (!comentario.empty()) h.comment = reinterpret_cast<Bytef*>(comentario.data());
  h.hcrc = cabecalho.crc_cabecalho ? 1 : 0;
  deflateSetHeader(&z, &h);

  // Room for the data, the header fields and a margin lets one Z_FINISH call end the stream;
  // otherwise the throw below fires.
  std::string saida(deflateBound(&z, conteudo.size()) + 64 + extra.size() + nome.size() + comentario.size(),
                    '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(conteudo.data()));
  z.avail_in = static_cast<uInt>(conteudo.size());
  z.next_out = reinterpret_cast<Bytef*>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  int ret = deflate(&z, Z_FINISH);
  saida.resize(saida.size() - z.avail_out);
  deflateEnd(&z);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate falhou");
  return saida;
}

}  // namespace qv::teste
