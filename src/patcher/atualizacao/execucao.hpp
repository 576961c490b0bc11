#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "patcher/plataforma/arquivo.hpp"

namespace qv {

class Aplicacao;

// The summary of a successful update run.
struct ResumoAtualizacao {
  std::string versao;
  std::uint64_t baixados = 0;
  std::uint64_t bytes = 0;
};

// The build's manifest key: Base64 of the Ed25519 public key and a line feed.
std::string chave_manifesto_padrao();

// What a run takes from the build, made replaceable so tests can bring their own.
struct OpcoesAtualizacao {
  // Base64 Ed25519 public key that signs the manifest.
  std::string chave_manifesto = chave_manifesto_padrao();
  // The pauses between attempts of a download are 2 and 4 of these.
  std::chrono::milliseconds unidade_pausa{1000};
  // The wall clock behind the manifest's time stamp.
  std::function<std::chrono::system_clock::time_point()> relogio = [] {
    return std::chrono::system_clock::now();
  };
  // How the update lock takes the lock of its folder.
  TravarPasta travar_pasta = travar_exclusivo;
};

// The whole client update: fetch and check the manifest, verify, download, remove dropped
// files, save the local state. Returns the summary or the player's error text.
std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao> app,
                                                                   bool verificar_tudo);
std::expected<ResumoAtualizacao, std::string> executar_atualizacao(std::shared_ptr<Aplicacao> app,
                                                                   bool verificar_tudo,
                                                                   const OpcoesAtualizacao& opcoes);

}  // namespace qv
