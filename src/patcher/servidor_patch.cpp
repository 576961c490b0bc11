/*
 * Finds the patch server's base URL, builds the runtime client, forms the manifest and signature
 * URLs, and downloads one URL whole into a string. baixar_bytes turns the client's Erro or a
 * non-2xx status into a Portuguese message, so callers get text only.
 */
#include "patcher/servidor_patch.hpp"

#include <chrono>
#include <cstdlib>

#include "configuracao_build.hpp"

namespace qv {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valido(std::string_view texto) {
  const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
  const auto* fim = p + texto.size();
  while (p < fim) {
    unsigned char c = *p;
    std::size_t seguintes;
    unsigned char minimo = 0x80, maximo = 0xBF;  // bounds of the byte after the first
    if (c < 0x80) {
      ++p;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      seguintes = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      seguintes = 2;
      // These bounds on the second byte are what exclude overlong forms after 0xE0 and 0xF0,
      // surrogates after 0xED and code points past U+10FFFF after 0xF4.
      if (c == 0xE0) minimo = 0xA0;
      if (c == 0xED) maximo = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      seguintes = 3;
      if (c == 0xF0) minimo = 0x90;
      if (c == 0xF4) maximo = 0x8F;
    } else {
      return false;
    }
    // A lead byte needs `seguintes` more bytes, so a sequence cut off by the end fails. For "é"
    // (C3 A9), seguintes is 1, two bytes remain, A9 lies in 80..BF, and p moves on by 2.
    if (static_cast<std::size_t>(fim - p) <= seguintes) return false;
    if (p[1] < minimo || p[1] > maximo) return false;
    for (std::size_t i = 2; i <= seguintes; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += seguintes + 1;
  }
  return true;
}

}  // namespace

std::string url_base() {
  const char* valor = std::getenv(VARIAVEL_URL_PATCH);
  // An unset variable, or one that is not valid UTF-8, falls back to the build's default.
  if (!valor || !utf8_valido(valor)) return std::string(config::URL_PATCH_PADRAO);
  std::string_view base(valor);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

http::Opcoes opcoes_cliente_execucao() {
  using namespace std::chrono_literals;
  // With no whole-request limit, a download may take any time while data keeps coming within 60 s.
  return http::Opcoes{.agente_usuario = "QuorvalineLauncher/" + std::string(config::VERSAO),
                      .limite_conexao = 15s,
                      .limite_leitura = 60s,
                      .limite_total = std::nullopt};
}

std::expected<http::Cliente, std::string> construir_cliente_execucao(const http::Opcoes& opcoes) {
  auto cliente = http::Cliente::construir(opcoes);
  if (!cliente) return std::unexpected(cliente.error().texto());
  return std::move(*cliente);
}

std::string url_manifesto(std::string_view base, std::uint64_t t) {
  return std::string(base) + "/manifest.json?t=" + std::to_string(t);
}

std::string url_assinatura(std::string_view base, std::uint64_t t) {
  return std::string(base) + "/manifest.json.sig?t=" + std::to_string(t);
}

std::expected<std::string, std::string> baixar_bytes(const http::Cliente& cliente, const std::string& url) {
  std::string corpo;
  auto resultado =
      cliente.get({.url = url,
                   .ao_receber_cabeca = [](const http::Cabeca& cabeca) { return cabeca.sucesso(); },
                   .ao_receber_pedaco =
                       [&](std::string_view pedaco) {
                         corpo += pedaco;
                         return true;
                       }});
  if (!resultado) {
    // A failure before the head means the server was not reached; one after it means the body
    // broke off.
    if (resultado.error().antes_da_cabeca())
      return std::unexpected("Sem conexão com o servidor de atualização (" + resultado.error().texto() +
                             ").");
    return std::unexpected("Download interrompido: " + resultado.error().texto());
  }
  if (!resultado->cabeca.sucesso())
    return std::unexpected("O servidor de atualização respondeu " +
                           http::status_com_frase(resultado->cabeca.status) + " em " + url + ".");
  return corpo;
}

}  // namespace qv
