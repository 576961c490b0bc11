// Build step: compresses the page files into one Brotli stream each (4 MiB window) and
// writes the C++ table of embedded assets with its content-security-policy hash sources.
//
//   qv_embutir --saida tabela.cpp --funcao NOME --raiz PASTA arquivo...
//
// Keys are the files' paths below PASTA with a leading "/". Every script (.js) gets a hash
// source for every page; every page (.html) gets the sources of its own inline <script> and
// <style> blocks.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Arquivo {
  std::string chave;
  std::string conteudo;
  std::vector<std::uint8_t> comprimido;
};

std::string ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("não consegui ler " + p.string());
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::uint8_t> comprimir(const std::string& dados) {
  auto* codificador = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (!codificador) throw std::runtime_error("sem memória para o codificador");
  BrotliEncoderSetParameter(codificador, BROTLI_PARAM_QUALITY, 11);
  BrotliEncoderSetParameter(codificador, BROTLI_PARAM_LGWIN, 22);
  BrotliEncoderSetParameter(codificador, BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(dados.size()));
  std::vector<std::uint8_t> saida;
  const auto* entrada = reinterpret_cast<const std::uint8_t*>(dados.data());
  std::size_t resta = dados.size();
  bool ok = true;
  while (ok) {
    std::uint8_t bloco[1 << 16];
    std::uint8_t* destino = bloco;
    std::size_t livre = sizeof bloco;
    ok = BrotliEncoderCompressStream(codificador, BROTLI_OPERATION_FINISH, &resta, &entrada, &livre, &destino,
                                     nullptr);
    saida.insert(saida.end(), bloco, destino);
    if (BrotliEncoderIsFinished(codificador)) break;
  }
  BrotliEncoderDestroyInstance(codificador);
  if (!ok) throw std::runtime_error("falha ao comprimir");
  return saida;
}

std::string fonte_sha256(std::string_view conteudo) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(conteudo.data(), conteudo.size(), digest, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  const int m = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(m)) + "'";
}

std::string minusculas(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Inline blocks of a page: {is script, content}. Scripts with a src attribute are not inline.
std::vector<std::pair<bool, std::string>> blocos_inline(const std::string& html) {
  std::vector<std::pair<bool, std::string>> blocos;
  const std::string baixo = minusculas(html);
  for (const auto& [marca, script] : {std::pair<std::string, bool>{"script", true}, {"style", false}}) {
    for (std::size_t pos = 0; (pos = baixo.find("<" + marca, pos)) != std::string::npos;) {
      const auto depois = pos + 1 + marca.size();
      if (depois >= baixo.size() ||
          !(baixo[depois] == '>' || std::isspace(static_cast<unsigned char>(baixo[depois])))) {
        pos = depois;
        continue;
      }
      const auto fim_abertura = baixo.find('>', depois);
      if (fim_abertura == std::string::npos) break;
      const auto fecho = baixo.find("</" + marca, fim_abertura);
      if (fecho == std::string::npos) break;
      const std::string abertura = baixo.substr(pos, fim_abertura - pos);
      const bool externo = script && abertura.find(" src") != std::string::npos;
      if (!externo) blocos.emplace_back(script, html.substr(fim_abertura + 1, fecho - fim_abertura - 1));
      pos = fecho;
    }
  }
  return blocos;
}

std::string literal(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string fontes(const std::string& nome, const std::vector<std::pair<bool, std::string>>& lista,
                   std::string& declaracoes) {
  if (lista.empty()) return "std::span<const qv::casca::FonteHash>{}";
  declaracoes += "const qv::casca::FonteHash " + nome + "[] = {\n";
  for (const auto& [script, texto] : lista)
    declaracoes += std::string("    {qv::casca::TipoHash::") + (script ? "script" : "estilo") + ", " +
                   literal(texto) + "},\n";
  declaracoes += "};\n";
  return nome;
}

int executar(int argc, char** argv) {
  fs::path saida, raiz;
  std::string funcao;
  std::vector<fs::path> entradas;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--saida" && i + 1 < argc)
      saida = argv[++i];
    else if (a == "--funcao" && i + 1 < argc)
      funcao = argv[++i];
    else if (a == "--raiz" && i + 1 < argc)
      raiz = argv[++i];
    else
      entradas.emplace_back(a);
  }
  if (saida.empty() || funcao.empty() || raiz.empty()) {
    std::cerr << "uso: qv_embutir --saida X.cpp --funcao NOME --raiz PASTA arquivo...\n";
    return 2;
  }
  raiz = fs::absolute(raiz).lexically_normal();
  std::vector<Arquivo> arquivos;
  for (const auto& e : entradas) {
    const auto caminho = fs::absolute(e).lexically_normal();
    const auto relativo = caminho.lexically_relative(raiz).generic_string();
    if (relativo.empty() || relativo.starts_with(".."))
      throw std::runtime_error(e.string() + " fora de " + raiz.string());
    Arquivo a{"/" + relativo, ler(caminho), {}};
    a.comprimido = comprimir(a.conteudo);
    arquivos.push_back(std::move(a));
  }
  std::ranges::sort(arquivos, {}, &Arquivo::chave);

  std::vector<std::pair<bool, std::string>> todas;
  std::map<std::string, std::vector<std::pair<bool, std::string>>> por_pagina;
  for (const auto& a : arquivos) {
    if (a.chave.ends_with(".js")) todas.emplace_back(true, fonte_sha256(a.conteudo));
    if (a.chave.ends_with(".html")) {
      auto& lista = por_pagina[a.chave];
      for (const auto& [script, bloco] : blocos_inline(a.conteudo))
        lista.emplace_back(script, fonte_sha256(bloco));
    }
  }

  fs::create_directories(saida.parent_path());
  std::string codigo =
      "// Generated by qv_embutir; do not edit.\n#include <cstdint>\n#include <span>\n\n"
      "#include \"casca/nucleo/ativos.hpp\"\n\n";
  // The streams are written beside the table and pulled in by the assembler, which keeps
  // multi-megabyte images out of the compiler's way.
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    const std::string simbolo = "qv_embutido_" + funcao + "_" + std::to_string(i);
    const auto binario = fs::absolute(saida).replace_extension("." + std::to_string(i) + ".br");
    std::ofstream(binario, std::ios::binary)
        .write(reinterpret_cast<const char*>(arquivos[i].comprimido.data()),
               static_cast<std::streamsize>(arquivos[i].comprimido.size()));
    codigo += "// " + arquivos[i].chave + ": " + std::to_string(arquivos[i].conteudo.size()) + " -> " +
              std::to_string(arquivos[i].comprimido.size()) + " bytes, " +
              fonte_sha256(arquivos[i].conteudo) + "\n";
    codigo += "asm(\".pushsection .rodata\\n.balign 16\\n.globl " + simbolo + "\\n.hidden " + simbolo +
              "\\n" + simbolo + ":\\n.incbin \\\"" + binario.string() + "\\\"\\n.popsection\\n\");\n";
    codigo += "extern \"C\" const std::uint8_t " + simbolo + "[];\n\n";
  }
  codigo += "namespace {\n\n";
  std::string declaracoes;
  std::string tabela_arquivos = "std::span<const qv::casca::ArquivoEmbutido>{}";
  if (!arquivos.empty()) {
    declaracoes += "const qv::casca::ArquivoEmbutido arquivos[] = {\n";
    for (std::size_t i = 0; i < arquivos.size(); ++i)
      declaracoes += "    {" + literal(arquivos[i].chave) + ", {qv_embutido_" + funcao + "_" +
                     std::to_string(i) + ", " + std::to_string(arquivos[i].comprimido.size()) + "}},\n";
    declaracoes += "};\n";
    tabela_arquivos = "arquivos";
  }
  const std::string tabela_todas = fontes("todas_as_paginas", todas, declaracoes);
  std::string tabela_paginas = "std::span<const qv::casca::HashesDaPagina>{}";
  if (!por_pagina.empty()) {
    std::string linhas;
    std::size_t n = 0;
    for (const auto& [pagina, lista] : por_pagina)
      linhas += "    {" + literal(pagina) + ", " +
                fontes("pagina_" + std::to_string(n++), lista, declaracoes) + "},\n";
    declaracoes += "const qv::casca::HashesDaPagina por_pagina[] = {\n" + linhas + "};\n";
    tabela_paginas = "por_pagina";
  }
  codigo += declaracoes + "\n}  // namespace\n\nnamespace qv::casca {\n\nTabelaAtivos " + funcao +
            "() {\n  return TabelaAtivos(" + tabela_arquivos + ", " + tabela_todas + ", " + tabela_paginas +
            ");\n}\n\n}  // namespace qv::casca\n";
  const auto temporario = fs::path(saida).concat(".tmp");
  std::ofstream(temporario, std::ios::binary) << codigo;
  fs::rename(temporario, saida);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return executar(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qv_embutir: " << e.what() << "\n";
    return 1;
  }
}
