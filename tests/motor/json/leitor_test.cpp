/*
 * Tests the JSON reader json::Leitor through ler_manifesto and the field helpers. A manifest is an
 * object or a three-element array of versao, executavel and arquivos, and arquivos maps each path
 * to an Entrada given as an object or as an array of sha256, tamanho and an optional gz. Each
 * error carries its message and the line and column where reading stopped. Columns are 1-based at
 * the last byte consumed, and 0 at the start of a line.
 */
#include "patcher/json/leitor.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "patcher/atualizacao/manifesto.hpp"

namespace {

// 64 characters long, the length of a SHA-256 hex digest. Other cases with "h" show the reader
// does not check the length.
const std::string H(64, 'a');

// The manifest reader's messages, each with the place where reading stopped.
TEST(LeitorJson, RecusaManifestosComAMensagemEAPosicao) {
  // ent wraps a value for arquivos in a manifest that has versao and executavel. tam then wraps a
  // tamanho value in a one-entry arquivos.
  const auto ent = [](const std::string& arquivos) {
    return R"({"versao":"1","executavel":"a","arquivos":)" + arquivos + "}";
  };
  const auto tam = [&](const std::string& valor) {
    return ent(R"({"a":{"sha256":"h","tamanho":)" + valor + "}}");
  };
  // Inside `tam(...)` the value starts at column 72.
  const struct {
    std::string entrada, esperado;
  } casos[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"?", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct Manifesto at line 1 column 1"},
      {" null", "invalid type: null, expected struct Manifesto at line 1 column 5"},
      {"true", "invalid type: boolean `true`, expected struct Manifesto at line 1 column 4"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct Manifesto at line 1 column 4"},
      {R"("a\"\n")", R"(invalid type: string "a\"\n", expected struct Manifesto at line 1 column 7)"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      // object form
      {R"({"versao":"1","arquivos":{}})", "missing field `executavel` at line 1 column 28"},
      {R"({"executavel":"a","arquivos":{}})", "missing field `versao` at line 1 column 32"},
      {R"({"versao":"1","executavel":"a"})", "missing field `arquivos` at line 1 column 31"},
      {"{}", "missing field `versao` at line 1 column 2"},
      {R"({"versao":"1","versao":"2"})", "duplicate field `versao` at line 1 column 22"},
      {R"({"versao":"1","versao")", "duplicate field `versao` at line 1 column 22"},
      {R"({"versao":1})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"versao":null})", "invalid type: null, expected a string at line 1 column 14"},
      {"{\n\"versao\":\n  [1]}", "invalid type: sequence, expected a string at line 3 column 2"},
      {R"({"versao":"1)", "EOF while parsing a string at line 1 column 12"},
      {R"({"versao")", "EOF while parsing an object at line 1 column 9"},
      {R"({"versao" 1})", "expected `:` at line 1 column 11"},
      {R"({"versao":"1" "x"})", "expected `,` or `}` at line 1 column 15"},
      {R"({"versao":"1",})", "trailing comma at line 1 column 15"},
      {R"({"versao":)", "EOF while parsing a value at line 1 column 10"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"versao":"1",)", "EOF while parsing a value at line 1 column 14"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"versao":"a	b"})",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {R"({"versao":"\q"})", "invalid escape at line 1 column 13"},
      {R"({"versao":"\u12x"})", "invalid escape at line 1 column 17"},
      {R"({"versao":"\u12)", "EOF while parsing a string at line 1 column 15"},
      {R"({"versao":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 17"},
      {R"({"versao":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 23"},
      {R"({"versao":"\ud800x"})", "unexpected end of hex escape at line 1 column 18"},
      {"{\"versao\":\"\xff\"}", "invalid unicode code point at line 1 column 13"},
      {"{\"versao\":\"\xc0\xaf\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"vers\xff\":1}", "invalid unicode code point at line 1 column 8"},
      // array form
      {"[]", "invalid length 0, expected struct Manifesto with 3 elements at line 1 column 2"},
      {R"(["1","a"])", "invalid length 2, expected struct Manifesto with 3 elements at line 1 column 9"},
      {R"(["1","a",{},5])", "trailing characters at line 1 column 13"},
      {R"(["1","a",{},])", "trailing comma at line 1 column 13"},
      {R"(["1","a",{}:)", "expected `,` or `]` at line 1 column 12"},
      {R"(["1" "a")", "expected `,` or `]` at line 1 column 6"},
      {R"(["1",])", "trailing comma at line 1 column 6"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"(["1",)", "EOF while parsing a value at line 1 column 5"},
      {R"(["1","a",{})", "EOF while parsing a list at line 1 column 11"},
      // after the value
      {ent("{}") + " x", "trailing characters at line 1 column 47"},
      {ent("{}") + "{}", "trailing characters at line 1 column 46"},
      // arquivos and Entrada
      {ent("[]"), "invalid type: sequence, expected a map at line 1 column 42"},
      {ent("null"), "invalid type: null, expected a map at line 1 column 46"},
      {ent(R"({"a":"x"})"), R"(invalid type: string "x", expected struct Entrada at line 1 column 50)"},
      {ent(R"({"a":[]})"), "invalid length 0, expected struct Entrada with 3 elements at line 1 column 49"},
      {ent(R"({"a":["h"]})"),
       "invalid length 1, expected struct Entrada with 3 elements at line 1 column 52"},
      {ent(R"({"a":["h",1,2,3]})"), "trailing characters at line 1 column 57"},
      {ent(R"({"a":{"tamanho":1}})"), "missing field `sha256` at line 1 column 60"},
      {ent(R"({"a":{"sha256":"h"}})"), "missing field `tamanho` at line 1 column 61"},
      {ent(R"({"a":{"sha256":"h","gz":1,"gz":2}})"), "duplicate field `gz` at line 1 column 72"},
      {tam("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 73"},
      {tam("-0"), "invalid type: floating point `-0.0`, expected u64 at line 1 column 73"},
      {tam("1.5"), "invalid type: floating point `1.5`, expected u64 at line 1 column 74"},
      {tam("1e3"), "invalid type: floating point `1000.0`, expected u64 at line 1 column 74"},
      {tam("2E-1"), "invalid type: floating point `0.2`, expected u64 at line 1 column 75"},
      {tam("18446744073709551616"),
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 91"},
      {tam("1e400"), "number out of range at line 1 column 76"},
      {tam("-1e-400"), "invalid type: floating point `-0.0`, expected u64 at line 1 column 78"},
      {tam("01"), "invalid number at line 1 column 73"},
      {tam("1."), "invalid number at line 1 column 74"},
      {tam("1e"), "invalid number at line 1 column 74"},
      {tam("-x"), "invalid number at line 1 column 73"},
      {tam(R"("5")"), R"(invalid type: string "5", expected u64 at line 1 column 74)"},
      {tam("{}"), "invalid type: map, expected u64 at line 1 column 71"},
      {ent(R"({"a":{"sha256":"h","tamanho":1,"gz":true}})"),
       "invalid type: boolean `true`, expected u64 at line 1 column 82"},
      {ent(R"({"a":{"sha256":"h","tamanho":1,"gz":nul}})"), "expected ident at line 1 column 82"},
      // a skipped value is still strict JSON
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":{"a":1 "b"}})", "expected `,` or `}` at line 1 column 13"},
      {R"({"x":[[[)", "EOF while parsing a list at line 1 column 8"},
      {R"({"x":{"a":)", "EOF while parsing a value at line 1 column 10"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":-)", "invalid number at line 1 column 6"},
      {R"({"x":"\x"})", "invalid escape at line 1 column 8"},
      {R"({"x":"a	"})",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
  };
  for (const auto& c : casos) {
    auto r = qv::ler_manifesto(c.entrada);
    ASSERT_FALSE(r.has_value()) << c.entrada;
    EXPECT_EQ(r.error(), c.esperado) << c.entrada;
  }
}

TEST(LeitorJson, AceitaAsFormasDoManifesto) {
  const std::string h = "\"" + H + "\"";
  const struct {
    std::string entrada;
    std::size_t arquivos;
    std::optional<std::uint64_t> gz_de_a;
  } casos[] = {
      {R"(["1","a",{}])", 0, std::nullopt},
      {" \t\r\n[\"\",\"a\",{}] \n", 0, std::nullopt},
      {R"(["1","a",{"a":[)" + h + R"(,5]}])", 1, std::nullopt},
      {R"(["1","a",{"a":[)" + h + R"(,5,7]}])", 1, 7},
      {R"(["1","a",{"a":[)" + h + R"(,5,null]}])", 1, std::nullopt},
      {R"({"arquivos":{"a":{"gz":null,"tamanho":5,"sha256":)" + h + R"(}},"executavel":"a","versao":"1"})", 1,
       std::nullopt},
      {R"({"extra":{"a":[1,-2.5e-3,true,false,null,"\u00e9\"",{}]},"versao":"1","executavel":"a","arquivos":{"a":{"sha256":)" +
           h + R"(,"tamanho":18446744073709551615,"outro":[[]],"gz":0}},"z":1})",
       1, 0},
      {R"({"vers\u0061o":"1","executavel":"a","arquivos":{"a":{"sha256":"x","tamanho":1,"gz":9},"a":{"sha256":"y","tamanho":2}}})",
       1, std::nullopt},
  };
  for (const auto& c : casos) {
    auto r = qv::ler_manifesto(c.entrada);
    ASSERT_TRUE(r.has_value()) << c.entrada << ": " << r.error();
    EXPECT_EQ(r->arquivos.size(), c.arquivos) << c.entrada;
    // gz is only checked when the case has an entry.
    if (c.arquivos) {
      EXPECT_EQ(r->arquivos.at("a").gz, c.gz_de_a) << c.entrada;
    }
  }
  // The later of two entries with one path counts.
  auto r = qv::ler_manifesto(casos[7].entrada);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->arquivos.at("a").sha256, "y");
  EXPECT_EQ(r->arquivos.at("a").tamanho, 2u);
}

TEST(LeitorJson, TextosComEscapesEUtf8) {
  auto r = qv::ler_manifesto(
      R"({"versao":"a\"\\\/\b\f\n\r\t\u00e7\ud83d\ude00ç","executavel":"x","arquivos":{}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The surrogate pair combines into one four-byte character, and the raw ç is kept as it is.
  EXPECT_EQ(r->versao, "a\"\\/\b\f\n\r\t\xC3\xA7\xF0\x9F\x98\x80\xC3\xA7");
}

// Strings are scanned in blocks: what ends or breaks a run is found at every offset.
TEST(LeitorJson, TextoLongoComMarcaEmQualquerPosicao) {
  struct {
    std::string marca, lido, erro;
  } casos[] = {
      {"\\n", "\n", ""},
      {"\\u00e7", "\xC3\xA7", ""},
      {"\xC3\xA7", "\xC3\xA7", ""},
      {"\xC3", "", "invalid unicode code point"},
      {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string"},
  };
  for (const auto& caso : casos) {
    for (std::size_t antes = 0; antes < 20; ++antes) {
      // a and b always total 19 bytes, so over the 20 values of antes the marker takes every
      // offset within the run.
      const std::string a(antes, 'a'), b(19 - antes, 'b');
      auto r =
          qv::ler_manifesto(R"({"versao":")" + a + caso.marca + b + R"(","executavel":"x","arquivos":{}})");
      if (caso.erro.empty()) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->versao, a + caso.lido + b);
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().starts_with(caso.erro)) << r.error();
      }
    }
  }
  // A high byte ahead of an escape still counts towards the check of the whole text.
  EXPECT_FALSE(qv::ler_manifesto(R"({"versao":"aaaaaaaaaa)"
                                 "\xC3"
                                 R"(\n","executavel":"x","arquivos":{}})"));
}

// Skipped values are passed over without recursion, however deep they nest.
TEST(LeitorJson, PulaValoresDeQualquerProfundidade) {
  const std::size_t profundidade = 1'000'000;
  const std::string fundo = std::string(profundidade, '[') + std::string(profundidade, ']');
  // A million levels of brackets in a skipped value are accepted.
  auto r = qv::ler_manifesto(R"({"extra":)" + fundo + R"(,"versao":"1","executavel":"a","arquivos":{}})");
  ASSERT_TRUE(r.has_value()) << r.error();

  std::string objetos;
  for (std::size_t i = 0; i < profundidade; ++i) objetos += R"({"a":)";
  objetos += "1" + std::string(profundidade, '}');
  // Skipping also works inside an Entrada, with the deep object as an unknown field.
  r = qv::ler_manifesto(R"(["1","a",{"f":{"sha256":"h","tamanho":1,"x":)" + objetos + "}}]");
  ASSERT_TRUE(r.has_value()) << r.error();

  auto truncado = qv::ler_manifesto(R"({"extra":)" + std::string(profundidade, '['));
  ASSERT_FALSE(truncado.has_value());
  // The prefix {"extra": is 9 bytes, so the last bracket is consumed at column depth+9, where the
  // EOF is reported.
  EXPECT_EQ(truncado.error(),
            "EOF while parsing a list at line 1 column " + std::to_string(profundidade + 9));
}

TEST(LeitorJson, PularDevolveOsBytesDoValor) {
  // The } inside the string must not close the skipped object.
  qv::json::Leitor leitor(R"( {"a": [1, {"b": "}"}] , "c":true} )");
  ASSERT_TRUE(leitor.abrir_objeto("a map").has_value());
  auto chave = leitor.proxima_chave();
  ASSERT_TRUE(chave.has_value() && *chave == "a");
  // pular returns the raw text of the value, spacing included.
  auto pulado = leitor.pular();
  ASSERT_TRUE(pulado.has_value()) << pulado.error();
  EXPECT_EQ(*pulado, R"([1, {"b": "}"}])");
  chave = leitor.proxima_chave();
  ASSERT_TRUE(chave.has_value() && *chave == "c");
  EXPECT_EQ(leitor.ler_booleano(), true);
  // proxima_chave returns a present but empty optional at the end of the object.
  chave = leitor.proxima_chave();
  ASSERT_TRUE(chave.has_value());
  EXPECT_FALSE(chave->has_value());
  EXPECT_TRUE(leitor.fechar_objeto().has_value());
  EXPECT_TRUE(leitor.fim().has_value());
}

// A record read through the field helpers: a boolean, a nullable number and a map.
TEST(LeitorJson, CamposOpcionaisBooleanosEMapas) {
  struct Registro {
    bool ligado = false;
    std::optional<std::uint64_t> limite = 7;
    std::map<std::string, std::uint64_t> pesos;
  };
  // ler_registro fills the fields in declared order for the array form, and fim then rejects
  // anything after the value.
  const auto ler = [](std::string_view bytes) -> qv::json::Resultado<Registro> {
    Registro r;
    qv::json::Leitor leitor(bytes);
    const qv::json::Campo campos[] = {
        qv::json::campo_booleano("ligado", true, r.ligado),
        qv::json::campo_opcional("limite", r.limite, qv::json::ler_u64),
        qv::json::campo_mapa("pesos", false, r.pesos, qv::json::ler_u64),
    };
    if (auto lido = qv::json::ler_registro(leitor, "struct Registro", campos); !lido)
      return std::unexpected(lido.error());
    if (auto fim = leitor.fim(); !fim) return std::unexpected(fim.error());
    return r;
  };

  // The required boolean is set. The optional number is left out, so it keeps its initial 7. The
  // map keeps the later value of a duplicate key.
  auto r = ler(R"({"ligado":true,"pesos":{"b":2,"a":1,"b":3}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->ligado);
  EXPECT_EQ(r->limite, 7u);  // left out: stays as it was
  EXPECT_EQ(r->pesos, (std::map<std::string, std::uint64_t>{{"a", 1}, {"b", 3}}));
  // An explicit null sets the optional to nullopt instead of leaving it unchanged.
  r = ler(R"({"limite":null,"ligado":false})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->ligado);
  EXPECT_EQ(r->limite, std::nullopt);
  // The two-element array fills ligado and limite, and the map is left out.
  r = ler("[true,5]");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->limite, 5u);

  const struct {
    std::string entrada, esperado;
  } casos[] = {
      {"{}", "missing field `ligado` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Registro with 3 elements at line 1 column 2"},
      {R"({"ligado":1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"ligado":nul})", "expected ident at line 1 column 14"},
      {R"({"ligado":true,"limite":"5"})", R"(invalid type: string "5", expected u64 at line 1 column 27)"},
      {R"({"ligado":true,"pesos":[]})", "invalid type: sequence, expected a map at line 1 column 23"},
      {R"({"ligado":true,"pesos":{"a":null}})", "invalid type: null, expected u64 at line 1 column 32"},
      {R"({"ligado":true,"ligado":true})", "duplicate field `ligado` at line 1 column 23"},
  };
  for (const auto& c : casos) {
    auto falha = ler(c.entrada);
    ASSERT_FALSE(falha.has_value()) << c.entrada;
    EXPECT_EQ(falha.error(), c.esperado) << c.entrada;
  }
}

}  // namespace
