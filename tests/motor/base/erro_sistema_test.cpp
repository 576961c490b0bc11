/*
 * Checks that erro_sistema turns both a raw error number and a std::error_code into the system
 * message followed by "(os error N)".
 */
#include "patcher/base/erro_sistema.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace {

TEST(ErroSistema, MensagemDoSistemaComCodigo) {
  EXPECT_EQ(qv::erro_sistema(2), "No such file or directory (os error 2)");
  EXPECT_EQ(qv::erro_sistema(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

}  // namespace
