#pragma once

#include <string>

namespace qv::teste {

// A self-signed certificate for 127.0.0.1 and its key, made at test time, so no private key
// lives in the repository. A client that trusts `certificado` alone accepts a server that
// presents the pair (ServidorHttp takes one).
struct CertificadoTeste {
  CertificadoTeste();

  std::string certificado;  // PEM
  std::string chave;        // PEM (PKCS #8)
};

}  // namespace qv::teste
