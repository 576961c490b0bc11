#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "patcher/atualizacao/manifesto.hpp"

// Publishing a patch tree for the launcher: the signed manifest, the content-addressed
// objects under arquivos/ and the news document. Used by the qv_publicar tool and by tests;
// it is not part of the launcher.
namespace qv::publicacao {

enum class Compressao {
  automatica,  // gzip when the object comes out at least 10% smaller
  sempre,
  nunca,
};

struct Opcoes {
  std::filesystem::path origem;         // the client folder to publish
  std::filesystem::path destino;        // the patch tree (created when missing)
  std::filesystem::path chave_privada;  // Ed25519 private key, PEM
  std::string versao;
  std::string executavel;                         // relative path, "/"-separated
  std::optional<std::filesystem::path> noticias;  // JSON file copied as noticias.json; else "[]"
  Compressao compressao = Compressao::automatica;
  unsigned threads = 0;  // 0: one per core
};

struct Publicado {
  Manifesto manifesto;
  std::string bytes_manifesto;  // manifest.json exactly as written and signed
  std::uint64_t objetos_novos = 0;
};

// Writes arquivos/<ab>/<sha256>.bin|.gz for every regular file under `origem` (objects
// already in the tree are kept), then noticias.json, manifest.json and manifest.json.sig,
// each through a temporary file and a rename, the signature last.
//
// Before anything is written, refuses what the launcher could not install or play: a path it
// would refuse ("Caminho que o launcher recusaria: {}"), a file's name too long for its
// temporaries ("Nome de arquivo longo demais para o launcher (mais de 243 bytes): {}"), an empty
// version ("Versão vazia: o launcher daria o cliente por não instalado e nunca o deixaria
// jogar"), a version it would not read ("O launcher recusaria este manifesto: {}"), and an
// executable that is not one of the files ("O executável não é um arquivo da origem: {}").
std::expected<Publicado, std::string> publicar(const Opcoes& opcoes);

// Creates a new Ed25519 key pair, writes the private key to `pem` (mode 0600; an existing
// file is refused) and returns the public key as 44 characters of standard Base64.
std::expected<std::string, std::string> gerar_chave(const std::filesystem::path& pem);

// The public key of the private key in `pem`, as 44 characters of standard Base64.
std::expected<std::string, std::string> chave_publica(const std::filesystem::path& pem);

// The signature file's text for the manifest bytes `mensagem`: 88 characters of Base64 and a
// line feed. Bytes that the launcher would refuse once their signature passed are not signed:
// "O launcher recusaria este manifesto: {}" with the launcher's text.
std::expected<std::string, std::string> assinar(const std::filesystem::path& pem, std::string_view mensagem);

// The manifest as the launcher reads it: compact, keys in field order, paths sorted.
std::string escrever_manifesto(const Manifesto& manifesto);

}  // namespace qv::publicacao
