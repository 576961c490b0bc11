// qv_publicar: publishes a patch tree for the launcher, or makes a key pair for one.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "publicacao.hpp"

namespace {

// Usage text, written to stderr with exit status 2 whenever the mode is unknown, a key mode has
// the wrong number of arguments, or publicar lacks a required option.
constexpr const char* USO =
    "uso:\n"
    "  qv_publicar gerar-chave PRIVADA.pem\n"
    "      cria um par Ed25519, grava a chave privada e imprime a pública (Base64)\n"
    "  qv_publicar chave-publica PRIVADA.pem\n"
    "      imprime a chave pública (Base64) de uma chave privada\n"
    "  qv_publicar publicar --origem PASTA --destino PASTA --chave PRIVADA.pem\n"
    "              --versao TEXTO --executavel CAMINHO [--noticias ARQUIVO.json]\n"
    "              [--gzip auto|sempre|nunca]\n"
    "      escreve manifest.json, manifest.json.sig, noticias.json e arquivos/\n";

// Runtime failures exit with 1, which keeps them apart from usage errors, which exit with 2.
// Callers can write `return falhar(...)` and use the result as the exit status.
int falhar(const std::string& texto) {
  std::fprintf(stderr, "qv_publicar: %s\n", texto.c_str());
  return 1;
}

// Shared by gerar-chave and chave-publica: on success the Base64 key goes alone to stdout, so
// scripts can capture it.
int imprimir_chave(const std::expected<std::string, std::string>& chave) {
  if (!chave) return falhar(chave.error());
  std::printf("%s\n", chave->c_str());
  return 0;
}

// Reads argv from index 2 as option/value pairs. Every option takes a value, so a repeated option
// keeps its last value. threads stays 0, one worker per core, since no flag sets it.
int publicar(int argc, char** argv) {
  qv::publicacao::Opcoes opcoes;
  bool tem_origem = false, tem_destino = false, tem_chave = false, tem_versao = false, tem_executavel = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view opcao = argv[i];
    // Checked before the name is matched, so a trailing unknown option also reports a missing
    // value. For example, "publicar --origem" has argc 3, and i+1 = 3 fails.
    if (i + 1 >= argc) return falhar("falta o valor de " + std::string(opcao));
    const char* valor = argv[++i];
    if (opcao == "--origem") {
      opcoes.origem = valor;
      tem_origem = true;
    } else if (opcao == "--destino") {
      opcoes.destino = valor;
      tem_destino = true;
    } else if (opcao == "--chave") {
      opcoes.chave_privada = valor;
      tem_chave = true;
    } else if (opcao == "--versao") {
      opcoes.versao = valor;
      tem_versao = true;
    } else if (opcao == "--executavel") {
      opcoes.executavel = valor;
      tem_executavel = true;
    } else if (opcao == "--noticias") {
      opcoes.noticias = valor;
    } else if (opcao == "--gzip") {
      const std::string_view modo = valor;
      if (modo == "auto") {
        opcoes.compressao = qv::publicacao::Compressao::automatica;
      } else if (modo == "sempre") {
        opcoes.compressao = qv::publicacao::Compressao::sempre;
      } else if (modo == "nunca") {
        opcoes.compressao = qv::publicacao::Compressao::nunca;
      } else {
        return falhar("--gzip aceita auto, sempre ou nunca");
      }
    } else {
      return falhar("opção desconhecida: " + std::string(opcao));
    }
  }
  // --noticias and --gzip are optional and keep the defaults of Opcoes: "[]" news and automatic
  // compression.
  if (!(tem_origem && tem_destino && tem_chave && tem_versao && tem_executavel)) {
    std::fputs(USO, stderr);
    return 2;
  }
  auto publicado = qv::publicacao::publicar(opcoes);
  if (!publicado) return falhar(publicado.error());
  std::printf("versão %s: %zu arquivos, %llu objetos novos\n", publicado->manifesto.versao.c_str(),
              publicado->manifesto.arquivos.size(),
              static_cast<unsigned long long>(publicado->objetos_novos));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the mode is empty, matches nothing and falls through to the usage text.
  const std::string_view modo = argc > 1 ? argv[1] : "";
  if (modo == "gerar-chave" && argc == 3) return imprimir_chave(qv::publicacao::gerar_chave(argv[2]));
  if (modo == "chave-publica" && argc == 3) return imprimir_chave(qv::publicacao::chave_publica(argv[2]));
  if (modo == "publicar") return publicar(argc, argv);
  std::fputs(USO, stderr);
  return 2;
}
