#include "patcher/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, SoFormasBemFormadas) {
  for (const std::string ok : {"", "abc", "ação", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(qv::utf8_valido(ok)) << ok;
  }
  for (const std::string ruim : {"\xff", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                 "\xF4\x90\x80\x80", "a\x80", "\xE2\x82"}) {
    EXPECT_FALSE(qv::utf8_valido(ruim)) << ruim;
  }
}

// Long ASCII runs are passed over in blocks: a sequence at any offset, or cut by the end of
// the text, gets the same verdict as alone.
TEST(Utf8, VeredictoIgualEmQualquerPosicaoDeTextoLongo) {
  for (const std::string ok : {"ação", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"}) {
    for (std::size_t antes = 0; antes < 20; ++antes) {
      const std::string texto = std::string(antes, 'a') + ok + std::string(19 - antes, 'b');
      EXPECT_TRUE(qv::utf8_valido(texto)) << antes;
    }
  }
  for (const std::string ruim : {"\xff", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\x80", "\xE2\x82"}) {
    for (std::size_t antes = 0; antes < 20; ++antes) {
      EXPECT_FALSE(qv::utf8_valido(std::string(antes, 'a') + ruim + std::string(19 - antes, 'b'))) << antes;
      EXPECT_FALSE(qv::utf8_valido(std::string(antes, 'a') + ruim)) << antes;
    }
  }
}

}  // namespace
