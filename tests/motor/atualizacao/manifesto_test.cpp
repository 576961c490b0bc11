/*
 * Tests `qv::verificar_manifesto`, `ponto_ed25519_valido` and `validar_caminho` by their outputs
 * and exact error texts. A manifest text, its signature text and a Base64 public key go into
 * `verificar_manifesto`, which either returns the read manifest or a message. The table test shows
 * the order of checks: key, signature file, signature equation, JSON reading, paths, then hashes.
 * The first failing check decides the message. `ChaveTeste` supplies matching keys and signatures
 * so each case breaks exactly one step.
 */
#include "patcher/atualizacao/manifesto.hpp"

#include <gtest/gtest.h>

#include "apoio/chave_teste.hpp"
#include "patcher/base/base64.hpp"
#include "patcher/cripto/ed25519.hpp"

namespace {

using qv::teste::base64;
using qv::teste::ChaveTeste;

// 64 lowercase hex characters, the hash form the reader accepts; the uppercase and 63-character
// cases below are refused.
const std::string H(64, 'a');
// The final "\n" is part of the signed bytes, so dropping it or turning it into CRLF makes the
// signature fail.
const std::string MANIFESTO =
    R"({"versao":"1.2","executavel":"bin/jogo.exe","arquivos":{"bin/jogo.exe":{"sha256":")" + H +
    R"(","tamanho":10,"gz":4},"dados/b.dat":{"sha256":")" + H + R"(","tamanho":0}}})" + "\n";

// Errors are compared as exact strings, so these texts must match the library's wording byte for
// byte.
constexpr std::string_view CHAVE_INVALIDA = "A chave do patch deste launcher é inválida.";
constexpr std::string_view CORROMPIDA = "A assinatura do patch veio corrompida. Tente de novo.";
constexpr std::string_view NAO_CONFERE =
    "A assinatura do patch não confere. Tente de novo em alguns minutos.";

// 32 zero bytes with only the first and last set. The point cases below read byte 0 as the low end
// of y and the top bit of byte 31 as the sign bit.
std::string bytes32(unsigned char primeiro, unsigned char ultimo) {
  std::string b(32, '\0');
  b[0] = static_cast<char>(primeiro);
  b[31] = static_cast<char>(ultimo);
  return b;
}

TEST(Manifesto, AssinaturaCorretaDaOManifestoLido) {
  ChaveTeste chave;
  auto m = qv::verificar_manifesto(MANIFESTO, chave.assinar(MANIFESTO), chave.publica());
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->versao, "1.2");
  EXPECT_EQ(m->executavel, "bin/jogo.exe");
  ASSERT_EQ(m->arquivos.size(), 2u);
  EXPECT_EQ(m->arquivos.at("bin/jogo.exe").tamanho, 10u);
  EXPECT_EQ(m->arquivos.at("bin/jogo.exe").gz, 4u);
  // An entry without "gz" reads as nullopt rather than 0.
  EXPECT_EQ(m->arquivos.at("dados/b.dat").gz, std::nullopt);
}

// Each check of the table, in order: the first failure decides the text.
TEST(Manifesto, CadaVerificacaoDaSuaMensagemNaOrdem) {
  ChaveTeste chave, outra;
  const std::string assinatura = chave.assinar(MANIFESTO);
  // Raw 64-byte signature; its Base64 is 88 characters because 64 = 21·3 + 1, which ends the text
  // in "==".
  const std::string sig = chave.assinar_bytes(MANIFESTO);
  const std::string b64 = base64(sig);

  // S + L: the same equation mod L, refused only because S is not below L.
  std::string s_mais_l = sig;
  static constexpr unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds L to the second half (S) as little-endian bytes with carry. `vai` holds the carry, so
  // `soma` is at most 255 + 255 + 1.
  unsigned vai = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned soma = static_cast<unsigned char>(s_mais_l[32 + i]) + L[i] + vai;
    s_mais_l[32 + i] = static_cast<char>(soma & 0xff);
    vai = soma >> 8;
  }
  // A zero final carry means S + L still fits in 32 bytes, so the case reaches the range check
  // instead of failing on length.
  ASSERT_EQ(vai, 0u);

  // Repeated 0xfb bytes give sextets 62 and 63, so the standard encoding contains '+' and '/'. The
  // loop then swaps these for '-' and '_'.
  std::string url_safe = base64(std::string(63, '\xfb') + "\xff");
  for (char& ch : url_safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
  // Signs with the good key, so a case built from it fails only after the signature step.
  const auto assinado = [&](const std::string& m) { return std::make_pair(m, chave.assinar(m)); };
  const struct {
    std::string nome, manifesto, assinatura, chave, esperado;
  } casos[] = {
      // 1: the built-in key
      {"chave fora de Base64", MANIFESTO, assinatura, "!!!!\n", std::string(CHAVE_INVALIDA)},
      {"chave de 31 bytes", MANIFESTO, assinatura, base64(std::string(31, 'x')), std::string(CHAVE_INVALIDA)},
      {"chave que não é ponto", MANIFESTO, assinatura, base64(bytes32(2, 0)), std::string(CHAVE_INVALIDA)},
      {"chave com y >= p", MANIFESTO, assinatura,
       base64(std::string("\xed") + std::string(30, '\xff') + "\x7f"), std::string(CHAVE_INVALIDA)},
      {"chave x = 0 com bit de sinal", MANIFESTO, assinatura, base64(bytes32(1, 0x80)),
       std::string(CHAVE_INVALIDA)},
      {"chave quebrada com assinatura ruim", MANIFESTO, "lixo", base64(bytes32(2, 0)),
       std::string(CHAVE_INVALIDA)},
      // 2: the signature file
      {"assinatura em duas linhas", MANIFESTO, b64.substr(0, 40) + "\n" + b64.substr(40) + "\n",
       chave.publica(), std::string(CORROMPIDA)},
      {"assinatura URL-safe", MANIFESTO, url_safe, chave.publica(), std::string(CORROMPIDA)},
      {"assinatura sem ==", MANIFESTO, b64.substr(0, 86), chave.publica(), std::string(CORROMPIDA)},
      {"assinatura de 63 bytes", MANIFESTO, base64(sig.substr(0, 63)), chave.publica(),
       std::string(CORROMPIDA)},
      {"assinatura vazia", MANIFESTO, "", chave.publica(), std::string(CORROMPIDA)},
      {"assinatura com byte inválido", MANIFESTO, b64 + "\xff", chave.publica(), std::string(CORROMPIDA)},
      // 3: the verification
      {"outra chave", MANIFESTO, assinatura, outra.publica(), std::string(NAO_CONFERE)},
      {"S maior que L", MANIFESTO, base64(s_mais_l), chave.publica(), std::string(NAO_CONFERE)},
      {"manifesto sem a quebra final assinada", MANIFESTO.substr(0, MANIFESTO.size() - 1), assinatura,
       chave.publica(), std::string(NAO_CONFERE)},
      {"manifesto com CRLF", MANIFESTO.substr(0, MANIFESTO.size() - 1) + "\r\n", assinatura, chave.publica(),
       std::string(NAO_CONFERE)},
      // 4: the reader, after a good signature
      {"manifesto com BOM", "", "", "", "Manifesto inválido: expected value at line 1 column 1"},
      {"manifesto sem executavel", "", "", "",
       "Manifesto inválido: missing field `executavel` at line 1 column 28"},
      // 5 and 6: paths and hashes
      {"executavel inválido", "", "", "", "Caminho inválido no manifesto: ../jogo.exe"},
      {"caminho ruim antes de hash ruim", "", "", "", "Caminho inválido no manifesto: a\\b"},
      {"primeira entrada em ordem decide", "", "", "", "Hash inválido no manifesto: A"},
      {"hash maiúsculo", "", "", "", "Hash inválido no manifesto: x/y"},
      {"hash curto", "", "", "", "Hash inválido no manifesto: z"},
  };
  // Consumed in order by the cases whose manifest is empty. Entries must stay aligned with those
  // rows, or each row would meet another row's manifest.
  const std::pair<std::string, std::string> manifestos[] = {
      assinado("\xEF\xBB\xBF"
               R"({"versao":"1","executavel":"a","arquivos":{}})"),
      assinado(R"({"versao":"1","arquivos":{}})"),
      assinado(R"({"versao":"1","executavel":"../jogo.exe","arquivos":{}})"),
      assinado(R"({"versao":"1","executavel":"a","arquivos":{"a\\b":{"sha256":"X","tamanho":1}}})"),
      assinado(
          R"({"versao":"1","executavel":"a","arquivos":{"b":{"sha256":"X","tamanho":1},"A":{"sha256":"Y","tamanho":1}}})"),
      assinado(R"({"versao":"1","executavel":"a","arquivos":{"x/y":{"sha256":")" + std::string(64, 'A') +
               R"(","tamanho":1}}})"),
      assinado(R"({"versao":"1","executavel":"a","arquivos":{"z":{"sha256":")" + std::string(63, 'a') +
               R"(","tamanho":1}}})"),
  };
  // Index into `manifestos`, advanced only by rows that borrow from it.
  std::size_t proximo = 0;
  for (const auto& c : casos) {
    std::string manifesto = c.manifesto, sig_texto = c.assinatura, chave_texto = c.chave;
    if (manifesto.empty()) {
      std::tie(manifesto, sig_texto) = manifestos[proximo++];
      chave_texto = chave.publica();
    }
    auto r = qv::verificar_manifesto(manifesto, sig_texto, chave_texto);
    // ASSERT stops at the first row that unexpectedly succeeds, because `r.error()` would be
    // invalid there.
    ASSERT_FALSE(r.has_value()) << c.nome;
    EXPECT_EQ(r.error(), c.esperado) << c.nome;
  }
}

TEST(Manifesto, AssinaturaEChaveAceitamEspacosNasPontas) {
  ChaveTeste chave;
  const std::string b64 = base64(chave.assinar_bytes(MANIFESTO));
  // 44 characters is the padded Base64 length of 32 bytes.
  const std::string chave_b64 = chave.publica().substr(0, 44);
  for (const std::string& sig :
       {b64, b64 + "\n", b64 + "\r\n", " \t" + b64 + "\r\n\r\n", b64 + "\xE2\x80\xA8"}) {
    for (const std::string& k : {chave_b64, chave_b64 + "\n", "  " + chave_b64 + "\r\n"}) {
      auto r = qv::verificar_manifesto(MANIFESTO, sig, k);
      EXPECT_TRUE(r.has_value()) << sig << "|" << k << ": " << r.error();
    }
  }
}

// A key of small order is not refused: with A the neutral point and S = 0 the equation
// [S]B = R + [k]A holds for R the neutral point, whatever the message.
TEST(Manifesto, ChaveDeOrdemPequenaNaoERecusada) {
  const std::string neutro = bytes32(1, 0);
  // An array in field order reads like the object form. R is the neutral point and S is 32 zero
  // bytes, matching the comment above.
  auto r = qv::verificar_manifesto(R"(["1","a",{}])", base64(neutro + std::string(32, '\0')), base64(neutro));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->arquivos.empty());
}

TEST(Manifesto, PontoDaCurva) {
  ChaveTeste chave;
  const auto publica = qv::decodificar_base64(chave.publica().substr(0, 44));
  // Guards the span below, which needs exactly 32 readable bytes.
  ASSERT_TRUE(publica && publica->size() == 32);
  EXPECT_TRUE(qv::ponto_ed25519_valido(std::span<const std::uint8_t, 32>(publica->data(), 32)));
  const struct {
    std::string bytes;
    bool ponto;
  } casos[] = {
      {bytes32(1, 0), true},   // the neutral point
      {bytes32(3, 0), true},   // y = 3 has a root
      {bytes32(2, 0), false},  // y = 2 has none
      {bytes32(7, 0), false},
      {bytes32(1, 0x80), false},                                        // x = 0 with the sign bit
      {std::string("\xec") + std::string(30, '\xff') + "\x7f", true},   // y = p − 1, of order 2
      {std::string("\xed") + std::string(30, '\xff') + "\x7f", false},  // y = p
      {std::string("\xee") + std::string(30, '\xff') + "\x7f", false},  // y = p + 1, non-canonical 1
  };
  // The streamed first and last bytes identify which row failed.
  for (const auto& c : casos) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(qv::ponto_ed25519_valido(std::span<const std::uint8_t, 32>(p, 32)), c.ponto)
        << static_cast<int>(p[0]) << " " << static_cast<int>(p[31]);
  }
}

TEST(Manifesto, RegraDosCaminhos) {
  using namespace std::string_view_literals;
  // A failing ASSERT inside the lambda returns only from the lambda, so the loop still checks the
  // remaining paths.
  auto recusar = [](std::string_view caminho) {
    auto r = qv::validar_caminho(caminho);
    ASSERT_FALSE(r.has_value()) << caminho;
    EXPECT_EQ(r.error(), "Caminho inválido no manifesto: " + std::string(caminho));
  };
  // A NUL byte would end the name at the system ("g.bin\0x" names "g.bin"); a temporary's
  // suffix would make the file another entry's temporary.
  for (std::string_view recusado :
       {""sv, "a/./b"sv, "a\\b"sv, "C:/a"sv, "/a"sv, "a/"sv, "a//b"sv, "."sv, ".."sv, "a/.."sv, "../a"sv,
        ":"sv, "g.bin\0x"sv, "\0"sv, "a/\0/b"sv, "g.bin.qv-download"sv, "a/g.bin.qv-part"sv, ".qv-part"sv}) {
    recusar(recusado);
  }
  // So would a folder piece with that suffix: it stands where another entry's temporary goes.
  for (std::string_view recusado :
       {"dados/a.bin.qv-download/x", "a.qv-part/b", ".qv-download/b/c", "a/b.qv-part/c.qv-partes"}) {
    recusar(recusado);
  }
  // Only an exact suffix at the end of a piece is refused. "a.qv-partx" and "g.bin.qv-partes"
  // pass, while "b.qv-part" as a middle piece is refused above.
  for (std::string_view aceito :
       {"a b/c.d", "...", ".a", "a/b.c.d", "a", "Ação/Ü.TXT", "a..b/c", "a.qv-partx/b", "a.qv-download.d/b",
        "g.qv-download.bin", "g.bin.qv-partes"}) {
    EXPECT_TRUE(qv::validar_caminho(aceito).has_value()) << aceito;
  }
}

}  // namespace
