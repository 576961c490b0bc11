#include "apoio/certificado_teste.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "apoio/openssl_teste.hpp"

namespace qv::teste {
namespace {

using X509ExtensaoPtr = handle<X509_EXTENSION, X509_EXTENSION_free>;

void exigir(bool ok, const char* passo) {
  if (!ok) throw std::runtime_error(std::string("certificado de teste: ") + passo + " falhou");
}

template <class Escrever>
std::string em_pem(Escrever escrever) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  exigir(bio && escrever(bio.get()) == 1, "PEM");
  char* dados = nullptr;
  const long tamanho = BIO_get_mem_data(bio.get(), &dados);
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out before the BIO
  // is freed.
  return std::string(dados, static_cast<std::size_t>(tamanho));
}

}  // namespace

CertificadoTeste::CertificadoTeste() {
  EvpPkeyPtr par(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  exigir(par != nullptr, "EVP_PKEY_Q_keygen");
  X509Ptr x(X509_new());
  exigir(x != nullptr, "X509_new");
  X509* c = x.get();
  exigir(X509_set_version(c, X509_VERSION_3) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1,
         "versão e série");
  // An hour back, so a clock a little behind the certificate's does not refuse it.
  exigir(X509_gmtime_adj(X509_getm_notBefore(c), -3600) && X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600),
         "validade");
  X509_NAME* nome = X509_get_subject_name(c);
  // The subject name doubles as the issuer name, which makes the certificate self-signed.
  exigir(X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
             X509_set_issuer_name(c, nome) == 1 && X509_set_pubkey(c, par.get()) == 1,
         "nome e chave");
  // Clients match an IP address against the subject's alternative names only.
  X509V3_CTX contexto;
  X509V3_set_ctx_nodb(&contexto);
  // The certificate is both issuer and subject in the extension's context, as a self-signed one
  // requires.
  X509V3_set_ctx(&contexto, c, c, nullptr, nullptr, 0);
  X509ExtensaoPtr nomes(X509V3_EXT_conf_nid(nullptr, &contexto, NID_subject_alt_name, "IP:127.0.0.1"));
  exigir(nomes && X509_add_ext(c, nomes.get(), -1) == 1, "subjectAltName");
  // Signing comes last because the signature covers every field and extension set above.
  exigir(X509_sign(c, par.get(), EVP_sha256()) > 0, "X509_sign");

  certificado = em_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, c); });
  chave = em_pem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, par.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

}  // namespace qv::teste
