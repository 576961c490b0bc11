#pragma once

#include <string>

namespace qv::teste {

// Optional header fields of a gzip member.
struct CabecalhoGzip {
  std::string nome;            // FNAME when not empty
  std::string comentario;      // FCOMMENT when not empty
  std::string extra;           // FEXTRA when not empty
  bool crc_cabecalho = false;  // FHCRC
};

// `conteudo` as one gzip member.
std::string gzip(const std::string& conteudo, const CabecalhoGzip& cabecalho = {});

}  // namespace qv::teste
