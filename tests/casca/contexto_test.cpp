#include "casca/nucleo/contexto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "casca/nucleo/acl.hpp"

namespace {

using namespace qv::casca;

TEST(Contexto, ReuneAtivosAcessoEScripts) {
  const qv::casca::ArquivoEmbutido nada[] = {{"/x", {}}};
  const auto ctx = build_app_context(TabelaAtivos(nada, {}, {}));
  ASSERT_TRUE(ctx.ativos);
  EXPECT_EQ(ctx.ativos->entradas().size(), 1u);
  // The access data is the page's: its window may minimize, and nothing may maximize.
  const OrigemChamada pagina{"main", "main", true, ""};
  EXPECT_TRUE(verificar_acesso(ctx.acesso, "plugin:window|minimize", pagina));
  EXPECT_FALSE(verificar_acesso(ctx.acesso, "plugin:window|maximize", pagina));
  ASSERT_EQ(ctx.scripts_pagina.size(), 1u);
  EXPECT_NE(ctx.scripts_pagina[0].find("plugin:updater|download_and_install"), std::string::npos);
  // icons/icon.ico stands in for the icon resource: its 32 × 32 image is the default icon.
  ASSERT_TRUE(ctx.icone_padrao);
  EXPECT_EQ(ctx.icone_padrao->largura, 32);
  EXPECT_EQ(ctx.icone_padrao->altura, 32);
  EXPECT_EQ(ctx.icone_padrao->rgba.size(), 32u * 32 * 4);
}

}  // namespace
