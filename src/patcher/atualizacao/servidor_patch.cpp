/*
 * Reaches the patch server for an update run: it picks the base address from the environment or
 * the build default, builds the HTTP client the run shares, forms the manifest and signature
 * addresses, and fetches one small document whole into memory. `baixar_bytes` keeps a body only
 * after a 2xx head and turns each failure into the player's text. The size-limit case is checked
 * before any other failure.
 */
#include "patcher/atualizacao/servidor_patch.hpp"

#include <chrono>
#include <cstdlib>

#include "configuracao_build.hpp"
#include "patcher/base/utf8.hpp"
#include "patcher/rede/corpo_em_memoria.hpp"

namespace qv {

std::string url_base() {
  const char* valor = std::getenv(VARIAVEL_URL_PATCH);
  // Both an unset variable (null) and a value that is not valid UTF-8 fall back to the default, so
  // a garbled value never reaches an address.
  if (!valor || !utf8_valido(valor)) return std::string(config::URL_PATCH_PADRAO);
  std::string_view base(valor);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

http::Opcoes opcoes_cliente_execucao() {
  using namespace std::chrono_literals;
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

std::expected<std::string, std::string> baixar_bytes(const http::Cliente& cliente, const std::string& url,
                                                     std::uint64_t limite) {
  // The declared length saves regrowing the body (a manifest of 10,000 files is over a
  // megabyte).
  http::CorpoEmMemoria corpo(limite);
  auto resultado = cliente.get({.url = url,
                                .ao_receber_cabeca =
                                    [&](const http::Cabeca& cabeca) {
                                      // Space is reserved only for a 2xx body. The returned
                                      // verdict lets an error response end without its body being
                                      // stored.
                                      if (cabeca.sucesso()) corpo.reservar(cabeca);
                                      return cabeca.sucesso();
                                    },
                                .ao_receber_pedaco =
                                    [&](std::string_view pedaco) {
                                      corpo.acrescentar(pedaco);
                                      return true;
                                    },
                                .limite_corpo = limite});
  // Checked first because an oversized body has its own text, whether or not the head had arrived.
  if (!resultado && resultado.error().tipo == http::TipoErro::excesso)
    return std::unexpected("O servidor de atualização mandou um documento grande demais em " + url + ".");
  if (!resultado) {
    if (resultado.error().antes_da_cabeca())
      return std::unexpected("Sem conexão com o servidor de atualização (" + resultado.error().texto() +
                             ").");
    return std::unexpected("Download interrompido: " + resultado.error().texto());
  }
  // A response whose head was refused in the callback can still arrive without an error, so its
  // status is reported here.
  if (!resultado->cabeca.sucesso())
    return std::unexpected("O servidor de atualização respondeu " +
                           http::status_com_frase(resultado->cabeca.status) + " em " + url + ".");
  return std::move(corpo).tomar();
}

}  // namespace qv
