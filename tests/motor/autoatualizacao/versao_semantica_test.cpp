/*
 * Tests the semantic-version parser analisar_versao and the prefix helper sem_prefixo_v. Accepted
 * texts must come back unchanged from texto(), with the parts split into maior, menor, correcao,
 * pre and build. Malformed texts must produce an error naming both the reason and the input. The
 * ordering test checks <, > and == over pairs where build metadata breaks ties, so versions that
 * differ only in build are never equal.
 */
#include "patcher/autoatualizacao/versao_semantica.hpp"

#include <gtest/gtest.h>

namespace {

using qv::analisar_versao;

TEST(VersaoSemantica, LeEReescreveOTexto) {
  // Build identifiers with leading zeros ("+0001", "build.007") and hyphens inside pre-release
  // identifiers are accepted here and must round-trip exactly as written. The last entry is the
  // largest major that parses; the rejection list shows that one more is out of range.
  for (const char* texto : {"1.0.3", "0.0.0", "1.1.0-beta.1", "1.0.3+1", "10.20.30-rc.1+build.007",
                            "1.0.0-alpha-1", "1.0.0-0.3.7", "1.0.0+0001", "18446744073709551615.0.0"}) {
    auto v = analisar_versao(texto);
    // gtest only evaluates the streamed message when the assertion fails, so error() is only read
    // when no version came back.
    ASSERT_TRUE(v.has_value()) << texto << ": " << v.error();
    EXPECT_EQ(v->texto(), texto);
  }
  // Pre-release and build are split on dots into identifier strings: "rc.1" becomes {"rc", "1"}
  // and "x.2" becomes {"x", "2"}.
  auto v = analisar_versao("2.5.9-rc.1+x.2");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->maior, 2u);
  EXPECT_EQ(v->menor, 5u);
  EXPECT_EQ(v->correcao, 9u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"x", "2"}));
}

TEST(VersaoSemantica, RecusaTextosForaDaForma) {
  const struct {
    const char* texto;
    const char* motivo;
  } casos[] = {
      {"", "empty string"},
      {"1.0", "expected major.minor.patch"},
      {"1", "expected major.minor.patch"},
      {"v1.0.0", "unexpected character in major"},
      {"1.0.3.4", "unexpected character in patch"},
      {"01.0.0", "leading zero in major"},
      {"1.00.0", "leading zero in minor"},
      {"1..0", "empty minor"},
      {"1.0.", "empty patch"},
      {"1.0.0-", "empty identifier in pre-release"},
      {"1.0.0-a..b", "empty identifier in pre-release"},
      {"1.0.0-01", "leading zero in numeric pre-release"},
      {"1.0.0+", "empty build metadata"},
      {"1.0.0+a..b", "empty identifier in build"},
      {"1.0.0+a_b", "unexpected character in build"},
      {"1.0.0-á", "unexpected character in pre-release"},
      {" 1.0.0", "unexpected character in major"},
      {"1.0.0 ", "unexpected character in patch"},
      {"18446744073709551616.0.0", "out of range"},
  };
  // Leading zeros are refused in the core numbers and in numeric pre-release identifiers, but
  // accepted in build metadata. Surrounding spaces are reported against the part they touch.
  for (const auto& c : casos) {
    auto v = analisar_versao(c.texto);
    ASSERT_FALSE(v.has_value()) << c.texto;
    EXPECT_NE(v.error().find(c.motivo), std::string::npos) << c.texto << " -> " << v.error();
    // The input must appear in backquotes, so the empty text must give a message containing "``".
    EXPECT_NE(v.error().find(std::string("`") + c.texto + "`"), std::string::npos) << v.error();
  }
}

TEST(VersaoSemantica, OrdemDePrecedenciaComDesempateDoBuild) {
  // Each row: a < b.
  const std::pair<const char*, const char*> menores[] = {
      {"1.0.3", "1.0.4"},
      {"1.0.3", "1.1.0"},
      {"1.0.3", "1.0.4-beta.1"},
      {"1.0.3", "1.0.3+1"},
      {"1.0.2", "1.0.3"},
      {"1.0.3-rc.1", "1.0.3"},
      {"1.9.0", "1.10.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1+9", "1.0.0"},
      {"1.0.0-B", "1.0.0-a"},
      {"1.0.0+1", "1.0.0+2"},
      {"1.0.0+2", "1.0.0+10"},
      {"1.0.0+1", "1.0.0+01"},
      {"1.0.0+9", "1.0.0+a"},
      {"1.0.0+a", "1.0.0+a.1"},
      {"1.0.0+A", "1.0.0+a"},
      {"1.0.0+99999999999999999999", "1.0.0+100000000000000000000"},
  };
  // Each row is checked in both directions and for inequality. For example, "1.0.3" < "1.0.3+1"
  // and "1.0.0+1" < "1.0.0+01" show that build breaks ties. Digit identifiers longer than 64 bits
  // still order by size, and "1.0.0-B" < "1.0.0-a" puts uppercase first.
  for (const auto& [a, b] : menores) {
    auto va = analisar_versao(a), vb = analisar_versao(b);
    ASSERT_TRUE(va && vb) << a << " " << b;
    EXPECT_TRUE(*va < *vb) << a << " < " << b;
    EXPECT_TRUE(*vb > *va) << b << " > " << a;
    EXPECT_FALSE(*va == *vb);
  }
  // Each version, including one with build metadata, must compare equal to a second parse of the
  // same text.
  for (const char* igual : {"1.0.3", "1.0.3-rc.1", "1.0.3+001.a"}) {
    EXPECT_TRUE(*analisar_versao(igual) == *analisar_versao(igual)) << igual;
  }
}

// Only leading lowercase v's are removed, however many there are. A trailing v or an uppercase V
// is left alone, and the result is not checked to be a version.
TEST(VersaoSemantica, TiraTodosOsVsDoInicio) {
  EXPECT_EQ(qv::sem_prefixo_v("vv1.1.0"), "1.1.0");
  EXPECT_EQ(qv::sem_prefixo_v("1.1.0v"), "1.1.0v");
  EXPECT_EQ(qv::sem_prefixo_v("V1"), "V1");
}

}  // namespace
