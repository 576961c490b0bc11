/*
 * Exercises qv::ler_feed_updater, which reads an updater release document from JSON text, and
 * qv::validar_rfc3339, which checks the timestamp text kept for `pub_date`. The first test is a
 * table of documents, each paired with either success or the leading part of the expected error.
 * The cases show the rules the reader keeps. A document may be an object or an array. `name`
 * stands for `version`, so giving both counts as a duplicate. Leading `v` characters are dropped
 * before the version is checked. Unknown fields are ignored. The url and signature must be set at
 * the top level unless a `platforms` map is present.
 */
#include "patcher/autoatualizacao/feed.hpp"

#include <gtest/gtest.h>

namespace {

// One table row: the feed text handed to the reader and the outcome it must give.
struct Caso {
  std::string documento;
  std::string erro;  // empty: read; otherwise the start of the message
};

TEST(FeedUpdater, DocumentosENossasRegras) {
  // A field fragment with no braces, spliced after a trailing comma, so that each row differs only
  // in the field under test.
  const std::string U = R"("url":"http://127.0.0.1/i.exe","signature":"c2ln")";
  // The array form holds the version at index 0, the url at index 4 and the signature at index 5.
  // A shorter array is still read and then fails on the missing url. An empty array is refused
  // outright, and a seventh element is reported as trailing characters.
  const Caso casos[] = {
      {R"({"version":"1.1.0",)" + U + "}", ""},
      {R"({"name":"1.1.0",)" + U + "}", ""},
      {R"({"version":"vv1.1.0",)" + U + "}", ""},
      {R"({"version":"1.1.0","name":"1.1.0",)" + U + "}", "duplicate field `version` at line 1 column"},
      {R"({"name":"1.1.0","version":"1.1.0",)" + U + "}", "duplicate field `version`"},
      {"{" + U + "}", "missing field `version`"},
      {R"({"version":null,)" + U + "}", "invalid type: null, expected a string"},
      {R"({"version":110,)" + U + "}", "invalid type: integer `110`, expected a string"},
      {R"({"version":"1.1",)" + U + "}", "invalid semantic version `1.1`"},
      {R"({"version":"v",)" + U + "}", "invalid semantic version ``"},
      {R"({"version":"1.1.0","pub_date":"2025-06-01T12:00:00Z",)" + U + "}", ""},
      {R"({"version":"1.1.0","pub_date":"2025-06-01T12:00:00.123-03:00",)" + U + "}", ""},
      {R"({"version":"1.1.0","pub_date":null,"notes":null,)" + U + "}", ""},
      {R"({"version":"1.1.0","pub_date":"2025-06-01",)" + U + "}",
       "invalid value for `pub_date`: premature end"},
      {R"({"version":"1.1.0","pub_date":"ontem",)" + U + "}", "invalid value for `pub_date`: "},
      {R"({"version":"1.1.0","pub_date":1,)" + U + "}", "invalid type: integer `1`, expected a string"},
      {R"({"version":"1.1.0","notes":"a","notes":"b",)" + U + "}", "duplicate field `notes`"},
      {R"({"version":"1.1.0","notes":[],)" + U + "}", "invalid type: sequence, expected a string"},
      {R"({"version":"1.1.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.1.0","url":null,"signature":"c2ln"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.1.0","url":"http://127.0.0.1/i.exe"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.1.0","url":"http://127.0.0.1/i.exe","signature":null})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.1.0","url":"i.exe","signature":"c2ln"})", "invalid URL `i.exe`: "},
      {R"({"version":"1.1.0","platforms":null,)" + U + "}", ""},
      {R"({"version":"1.1.0","platforms":{}})", ""},
      {R"({"version":"1.1.0","platforms":[]})", "invalid type: sequence, expected a map"},
      {R"({"version":"1.1.0","platforms":{"windows-x86_64":["http://127.0.0.1/i.exe","c2ln"]}})", ""},
      {R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":"http://127.0.0.1/i.exe"}}})",
       "missing field `signature`"},
      {R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":"/i.exe","signature":"s"}}})",
       "invalid URL"},
      {R"({"version":"1.1.0","platforms":{"windows-x86_64":null}})",
       "invalid type: null, expected a platform entry"},
      {R"({"version":"1.1.0","extra":{"a":[1,2,{"b":null}]},"v":"x",)" + U + "}", ""},
      {R"(["1.1.0",null,null,null,"http://127.0.0.1/i.exe","c2ln"])", ""},
      {R"(["1.1.0"])", "the `url` field was not set on the updater response"},
      {R"([])", "invalid length 0, expected a release document with 6 elements"},
      {R"(["1.1.0",null,null,null,"http://127.0.0.1/i.exe","c2ln",7])", "trailing characters"},
      {R"("1.1.0")", "invalid type: string \"1.1.0\", expected a release document"},
      {R"({"version":"1.1.0",)" + U + "} x", "trailing characters"},
  };
  for (const auto& c : casos) {
    auto feed = qv::ler_feed_updater(c.documento);
    // An empty expected error means the document must be read.
    if (c.erro.empty()) {
      EXPECT_TRUE(feed) << c.documento << " -> " << feed.error();
      if (feed) {
        // Holds even for the `name` and `vv1.1.0` rows, which shows that both normalise to the
        // same version text.
        EXPECT_EQ(feed->versao.texto(), "1.1.0");
      }
    } else {
      ASSERT_FALSE(feed) << c.documento;
      EXPECT_TRUE(feed.error().starts_with(c.erro)) << c.documento << " -> " << feed.error();
    }
  }
}

// With `platforms` present, the top-level url is still kept and a missing top-level signature is
// not an error. Extra keys inside a platform entry, like `x`, are ignored.
TEST(FeedUpdater, GuardaOsCamposLidos) {
  auto feed = qv::ler_feed_updater(
      R"({"version":"1.2.0-beta.1+7","notes":"novidades","pub_date":"2025-06-01T12:00:00Z",
          "platforms":{"windows-x86_64":{"url":"http://127.0.0.1/a.exe","signature":"QQ==","x":1},
                       "linux-x86_64":{"url":"http://127.0.0.1/b","signature":"Qg=="}},
          "url":"http://127.0.0.1/topo.exe"})");
  ASSERT_TRUE(feed) << feed.error();
  // Pre-release and build parts survive in the version text unchanged.
  EXPECT_EQ(feed->versao.texto(), "1.2.0-beta.1+7");
  EXPECT_EQ(feed->notas, "novidades");
  // The timestamp is stored as the text given, not reformatted.
  EXPECT_EQ(feed->data, "2025-06-01T12:00:00Z");
  ASSERT_TRUE(feed->plataformas);
  ASSERT_EQ(feed->plataformas->size(), 2u);
  EXPECT_EQ(feed->plataformas->at("windows-x86_64").url, "http://127.0.0.1/a.exe");
  EXPECT_EQ(feed->plataformas->at("windows-x86_64").assinatura, "QQ==");
  EXPECT_EQ(feed->url, "http://127.0.0.1/topo.exe");
  EXPECT_FALSE(feed->assinatura);
}

// Lower-case separators and a space in place of `T` are accepted, and so are a leap day in a leap
// year and a seconds value of 60. A leap day in a non-leap year, month 13 and hour 24 are out of
// range. A missing offset, an offset without a colon and a dot with no digits are each rejected
// with their own exact message.
TEST(FeedUpdater, DatasRfc3339) {
  const std::pair<const char*, const char*> casos[] = {
      {"2025-06-01T12:00:00Z", nullptr},
      {"2025-06-01t12:00:00z", nullptr},
      {"2025-06-01 12:00:00+00:00", nullptr},
      {"2024-02-29T23:59:60.999999999-23:59", nullptr},
      {"2025-02-29T00:00:00Z", "input is out of range"},
      {"2025-13-01T00:00:00Z", "input is out of range"},
      {"2025-06-01T24:00:00Z", "input is out of range"},
      {"2025-06-01T12:00:00", "premature end of input"},
      {"2025-06-01T12:00:00.Z", "input contains invalid characters"},
      {"2025-06-01T12:00:00+0300", "input contains invalid characters"},
      {"2025-06-01T12:00:00Zx", "trailing input"},
      {"2025/06/01T12:00:00Z", "input contains invalid characters"},
      {"", "premature end of input"},
  };
  for (const auto& [texto, erro] : casos) {
    auto r = qv::validar_rfc3339(texto);
    // A null expected error marks a timestamp that must pass.
    if (!erro) {
      EXPECT_TRUE(r) << texto << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << texto;
      // Compared in full, unlike the prefix match in the feed test.
      EXPECT_EQ(r.error(), erro) << texto;
    }
  }
}

}  // namespace
