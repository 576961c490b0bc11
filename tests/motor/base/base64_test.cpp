/*
 * Checks that decodificar_base64 accepts only padded standard-alphabet Base64 whose unused low
 * bits are zero, and gives nullopt for anything else, including whitespace, NUL and non-ASCII
 * bytes.
 */
#include "patcher/base/base64.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Base64, DecodificaSoOPadraoEstrito) {
  const struct {
    std::string texto;
    std::optional<std::string> bytes;
  } casos[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AA==", std::string(1, '\0')},
      {"Zg", std::nullopt},    // no padding
      {"Zg=", std::nullopt},   // not a multiple of four
      {"Zh==", std::nullopt},  // low bits left over
      {"Zm9=", std::nullopt},  // low bits left over
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding inside
      {"Zm=v", std::nullopt},
      {"-_-_", std::nullopt},  // URL-safe alphabet
      {"Zm9v\n", std::nullopt},
      {"Zm 9v", std::nullopt},
      {" Zm9v", std::nullopt},
      {std::string("Zm9\0", 4), std::nullopt},
      {"Zm9\xc3", std::nullopt},
  };
  for (const auto& c : casos) {
    const auto r = qv::decodificar_base64(c.texto);
    // Success or failure must match the expectation before any bytes are compared.
    ASSERT_EQ(r.has_value(), c.bytes.has_value()) << c.texto;
    if (r) {
      // The byte container is turned into a std::string for comparison, so length counts: "AA=="
      // must give exactly one NUL byte.
      EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes) << c.texto;
    }
  }
}

}  // namespace
