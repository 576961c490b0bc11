/*
 * Tests for qv::update_signature_verify and qv::ler_chave_minisign. A test key helper signs data
 * in the plain or the prehashed form, with any trusted comment. Each signature is then damaged
 * field by field, or checked against the wrong key, data or version. The tests assert the exact
 * error text or its prefix, so a change to any message in the verifier must be made here too. The
 * fixture holds the trusted key and a second, unrelated pair. Its verificar helper fills in the
 * usual data, the announced version and a false "require version" flag.
 */
#include "patcher/autoatualizacao/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "apoio/minisign_teste.hpp"

namespace {

using qv::teste::AssinaturaTeste;
using qv::teste::base64;
using qv::teste::ChaveMinisignTeste;

// Expected error texts. Some tests compare them for equality and others only by prefix, because a
// few messages carry details after the fixed part.
const std::string CODIFICACAO = "Invalid encoding in minisign data";
const std::string ALGORITMO = "This signature algorithm is not supported by this implementation";
const std::string OUTRA_CHAVE = "The signature was created with a different key than the one provided";
const std::string FALHOU = "The signature verification failed";
const std::string DADOS = "MZ instalador de teste\x00\xff";

// Mismatch message with the signed version first and the announced one second; the argument order
// must match the verifier's message.
std::string texto_versao(std::string_view assinada, std::string_view anunciada) {
  return "The update was signed for version " + std::string(assinada) +
         " but the update endpoint announced version " + std::string(anunciada) +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

// chave is the key handed to the verifier as trusted; outra signs with a different pair, to
// provoke the key-identifier error.
class Minisign : public ::testing::Test {
 protected:
  ChaveMinisignTeste chave;
  ChaveMinisignTeste outra;

  // The trailing false means a trusted comment without a version field still passes, so only the
  // tests that pass true exercise that requirement.
  std::expected<void, std::string> verificar(const AssinaturaTeste& a, std::string_view versao = "1.1.0",
                                             std::string_view dados = DADOS) {
    return qv::update_signature_verify(dados, a.base64(), chave.pubkey(), versao, false);
  }
};

TEST_F(Minisign, AceitaAsDuasFormasComAChaveCerta) {
  // false is the plain form and true the prehashed one; each must verify and must also accept the
  // "ED" key tag.
  for (bool prehash : {false, true}) {
    const auto a = chave.assinar(DADOS, prehash, "timestamp:1765780000\tfile:Quorvaline-1.1.0-installer.exe");
    EXPECT_TRUE(verificar(a)) << prehash;
    // A key file whose tag is "ED" is accepted as well.
    EXPECT_TRUE(
        qv::update_signature_verify(DADOS, a.base64(), base64(chave.texto_publico("ED")), "1.1.0", false));
  }
  // The key's text decodes to its parts.
  auto lida = qv::ler_chave_minisign(chave.pubkey());
  // ler_chave_minisign is checked directly so the decoded identifier can be compared byte for byte
  // with the helper's.
  ASSERT_TRUE(lida) << lida.error();
  EXPECT_EQ(std::string(lida->id.begin(), lida->id.end()), chave.id());
}

TEST_F(Minisign, ChavesForaDaFormaSaoRecusadas) {
  // Key line built by hand as the tag "Ed", the identifier and 32 key bytes; the cases wrap it in
  // malformed texts.
  const std::string linha_chave = base64("Ed" + chave.id() + std::string(32, 'k'));
  // Each case pairs a public key text with the prefix of its expected error. The outer Base64
  // rejects a trailing newline or a dropped first character. The decoded text rejects non-UTF-8, a
  // missing line, a comment line without "untrusted comment:", an extra line, a 31-byte key or a
  // trailing blank. The tags "RW" and "Xx" get the algorithm error, although "ED" was accepted
  // above.
  const struct {
    std::string pubkey;
    std::string erro;
  } casos[] = {
      {chave.pubkey() + "\n", "Invalid Base64"},
      {chave.pubkey().substr(1), "Invalid Base64"},
      {base64("untrusted comment: x\n" + linha_chave + "\n\xff\n"), CODIFICACAO},
      {base64("untrusted comment: x\n"), CODIFICACAO},
      {base64(linha_chave + "\n"), CODIFICACAO},
      {base64("comentario\n" + linha_chave + "\n"), CODIFICACAO},
      {base64("untrusted comment: x\n" + linha_chave + "\nextra\n"), CODIFICACAO},
      {base64("untrusted comment: x\n" + base64("Ed" + chave.id() + std::string(31, 'k')) + "\n"),
       CODIFICACAO},
      {base64("untrusted comment: x\n" + linha_chave + " \n"), CODIFICACAO},
      {base64(chave.texto_publico("RW")), ALGORITMO},
      {base64(chave.texto_publico("Xx")), ALGORITMO},
  };
  // The signature is valid and identical in every case, so each failure comes from parsing the
  // key.
  const auto a = chave.assinar(DADOS, false, "timestamp:1");
  for (const auto& c : casos) {
    auto r = qv::update_signature_verify(DADOS, a.base64(), c.pubkey, "1.1.0", false);
    ASSERT_FALSE(r) << c.pubkey;
    EXPECT_TRUE(r.error().starts_with(c.erro)) << r.error();
  }
}

TEST_F(Minisign, CadaCampoEstragadoDaSeuTexto) {
  // Each case damages one field of a fresh signature and expects the exact error. The cases show
  // the order of the checks: a wrong identifier wins over a bad algorithm tag, and wrong lengths
  // fail as encoding errors before any cryptographic check.
  const struct {
    const char* nome;
    bool prehash;
    std::function<void(AssinaturaTeste&)> estragar;
    std::string erro;
  } casos[] = {
      {"outro id", false, [](AssinaturaTeste& a) { a.id[0] ^= 1; }, OUTRA_CHAVE},
      {"outro id vence o algoritmo", true, [](AssinaturaTeste& a) { a.id[7] ^= 1, a.algoritmo = "Xx"; },
       OUTRA_CHAVE},
      {"algoritmo", false, [](AssinaturaTeste& a) { a.algoritmo = "Xx"; }, ALGORITMO},
      {"Ed lido como ED", false, [](AssinaturaTeste& a) { a.algoritmo = "ED"; }, FALHOU},
      {"ED lido como Ed", true, [](AssinaturaTeste& a) { a.algoritmo = "Ed"; }, FALHOU},
      {"assinatura", false, [](AssinaturaTeste& a) { a.assinatura[5] ^= 1; }, FALHOU},
      {"assinatura ED", true, [](AssinaturaTeste& a) { a.assinatura[63] ^= 0x10; }, FALHOU},
      {"comentario confiavel", false, [](AssinaturaTeste& a) { a.comentario_confiavel += "x"; }, FALHOU},
      {"global", true, [](AssinaturaTeste& a) { a.global[0] ^= 1; }, FALHOU},
      {"assinatura curta", false, [](AssinaturaTeste& a) { a.assinatura.pop_back(); }, CODIFICACAO},
      {"global longa", false, [](AssinaturaTeste& a) { a.global += "x"; }, CODIFICACAO},
      {"sem prefixo confiavel", false, [](AssinaturaTeste& a) { a.comentario_confiavel = "x\nuntrusted: y"; },
       CODIFICACAO},
      {"sem comentario", false, [](AssinaturaTeste& a) { a.comentario = "assinatura"; }, CODIFICACAO},
  };
  // A new signature for every case, because estragar changes it in place.
  for (const auto& c : casos) {
    auto a = chave.assinar(DADOS, c.prehash, "timestamp:1\tfile:x");
    c.estragar(a);
    auto r = verificar(a);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_EQ(r.error(), c.erro) << c.nome;
  }
}

TEST_F(Minisign, BytesOuChaveTrocadosNaoVerificam) {
  // Changed or empty data fails the check. A foreign signature is caught by its identifier, and
  // once the identifier is forged, by the cryptographic check itself.
  for (bool prehash : {false, true}) {
    const auto a = chave.assinar(DADOS, prehash, "timestamp:1");
    EXPECT_EQ(verificar(a, "1.1.0", DADOS + "x").error(), FALHOU);
    EXPECT_EQ(verificar(a, "1.1.0", "").error(), FALHOU);
    // Another key pair: caught by its identifier, or by the check when the identifier is forged.
    auto b = outra.assinar(DADOS, prehash, "timestamp:1");
    EXPECT_EQ(verificar(b).error(), OUTRA_CHAVE);
    b.id = chave.id();
    EXPECT_EQ(verificar(b).error(), FALHOU);
  }
}

TEST_F(Minisign, TextoQueNaoEAssinaturaDaOMotivo) {
  const auto a = chave.assinar(DADOS, false, "timestamp:1");
  // The first two inputs are not Base64. The third decodes to bytes that are not UTF-8, and its
  // message quotes the input. The rfind case keeps the text up to and including the newline before
  // the last line, so it drops the final line. The last two add a trailing empty line or are
  // empty.
  const struct {
    std::string assinatura;
    std::string inicio;
  } casos[] = {
      {a.base64() + "\n", "Invalid Base64"},
      {"nao e base64", "Invalid Base64"},
      {base64("\xff\xfe\n"), "The signature `" + base64("\xff\xfe\n") + "` does not decode to UTF-8 text"},
      {base64(a.texto().substr(0, a.texto().rfind('\n', a.texto().size() - 2) + 1)), CODIFICACAO},
      {base64(a.texto() + "\n"), CODIFICACAO},
      {base64(""), CODIFICACAO},
  };
  for (const auto& c : casos) {
    auto r = qv::update_signature_verify(DADOS, c.assinatura, chave.pubkey(), "1.1.0", false);
    ASSERT_FALSE(r) << c.assinatura;
    EXPECT_TRUE(r.error().starts_with(c.inicio)) << r.error();
  }
  // Carriage returns before the line feeds are tolerated.
  std::string crlf;
  // Turns every line feed into a carriage return followed by a line feed.
  for (char ch : a.texto()) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(qv::update_signature_verify(DADOS, base64(crlf), chave.pubkey(), "1.1.0", false));
}

TEST_F(Minisign, VersaoDoComentarioConfiavel) {
  // A version counts only when it sits in a tab-separated field that starts exactly with
  // "version:". Its value is compared as written, so a leading space is not trimmed, while leading
  // "v"s on either side are ignored. Build metadata and pre-release parts must match. When the
  // field appears twice, the first one decides: 9.9.9 is reported in the last case.
  const struct {
    std::string comentario;
    std::string anunciada;
    std::optional<std::string> assinada_no_erro;  // nullopt: passes
  } casos[] = {
      {"timestamp:1\tversion:1.1.0", "1.1.0", std::nullopt},
      {"version:1.1.0\tfile:x", "1.1.0", std::nullopt},
      {"timestamp:1\tversion: 1.1.0", "1.1.0", " 1.1.0"},
      {"timestamp:1\tfile:x", "1.1.0", std::nullopt},
      {"", "1.1.0", std::nullopt},
      {"timestamp:1 version:1.1.0", "1.1.0", std::nullopt},
      {"version:v1.1.0", "1.1.0", std::nullopt},
      {"version:1.1.0", "vv1.1.0", std::nullopt},
      {"version:1.0.9", "1.1.0", "1.0.9"},
      {"version:1.1.0+1", "1.1.0", "1.1.0+1"},
      {"version:1.1.0-rc.1", "1.1.0", "1.1.0-rc.1"},
      {"version:latest", "latest", std::nullopt},
      {"version:latest", "1.1.0", "latest"},
      {"version:1.1.0\tversion:9.9.9", "1.1.0", std::nullopt},
      {"file:x\tversion:9.9.9\tversion:1.1.0", "1.1.0", "9.9.9"},
  };
  for (const auto& c : casos) {
    // Every case is signed in the prehashed form; the version rules do not depend on the form.
    auto r = verificar(chave.assinar(DADOS, true, c.comentario), c.anunciada);
    if (!c.assinada_no_erro) {
      EXPECT_TRUE(r) << c.comentario << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.comentario;
      EXPECT_EQ(r.error(), texto_versao(*c.assinada_no_erro, c.anunciada));
    }
  }
  // With the requirement on, a comment that names no version fails.
  const auto sem = chave.assinar(DADOS, false, "timestamp:1");
  // With true as the last argument, a comment without a version field is refused; the same check
  // with a version field passes.
  EXPECT_FALSE(qv::update_signature_verify(DADOS, sem.base64(), chave.pubkey(), "1.1.0", true));
  const auto com = chave.assinar(DADOS, false, "version:1.1.0");
  EXPECT_TRUE(qv::update_signature_verify(DADOS, com.base64(), chave.pubkey(), "1.1.0", true));
}

}  // namespace
