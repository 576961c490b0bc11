/*
 * Scoped test fixtures and file helpers. PastaTemporaria makes a unique folder with mkdtemp and
 * removes its whole tree when destroyed. VariavelAmbiente and PastaDeTrabalho save process-wide
 * state (one environment variable, the working folder) on construction and put it back on
 * destruction, so they affect every thread while alive. Two guards on the same state restore
 * correctly only when destroyed in reverse order of creation. retrato() turns a tree into sorted
 * text, so two snapshots compare as strings.
 */
#include "apoio/pasta_temporaria.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "patcher/cripto/sha256.hpp"

namespace qv::teste {

PastaTemporaria::PastaTemporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "qv-teste-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in the string's own buffer, so modelo then holds the created path.
  if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp falhou");
  caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give write access back before removing.
  std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(caminho_, ec);
}

void escrever_arquivo(const std::filesystem::path& arquivo, const std::string& conteudo) {
  if (arquivo.has_parent_path()) std::filesystem::create_directories(arquivo.parent_path());
  // trunc replaces any earlier content. The create_directories call above throws on failure.
  std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
  saida.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
  if (!saida) throw std::runtime_error("não consegui escrever " + arquivo.string());
}

std::string ler_arquivo(const std::filesystem::path& arquivo) {
  std::ifstream entrada(arquivo, std::ios::binary);
  std::ostringstream tudo;
  // When the file cannot be opened, nothing is inserted and the result is empty.
  tudo << entrada.rdbuf();
  return tudo.str();
}

std::string retrato(const std::filesystem::path& pasta) {
  std::error_code erro;
  // symlink_status counts a link at `pasta` as present even when its target is missing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(pasta, erro))) return "";
  // A set sorts lines by path, making the listing independent of iteration order.
  std::set<std::string> linhas;
  for (const auto& item : std::filesystem::recursive_directory_iterator(pasta)) {
    struct stat info {};
    std::string linha = item.path().lexically_relative(pasta).string();
    if (::lstat(item.path().c_str(), &info) != 0) {
      linhas.insert(linha + " ilegível");
      continue;
    }
    // The mode is printed in decimal with its type bits: a regular 0644 file gives 33188.
    linha += " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
    if (S_ISREG(info.st_mode)) linha += " " + sha256_hex(ler_arquivo(item.path()));
    if (S_ISLNK(info.st_mode)) linha += " -> " + std::filesystem::read_symlink(item.path()).string();
    linhas.insert(linha);
  }
  std::string saida;
  for (const auto& linha : linhas) saida += linha + "\n";
  return saida;
}

VariavelAmbiente::VariavelAmbiente(std::string nome, const char* valor) : nome_(std::move(nome)) {
  // An existing but empty value counts as present and is restored as empty.
  if (const char* atual = std::getenv(nome_.c_str())) {
    tinha_ = true;
    antigo_ = atual;
  }
  if (valor) {
    setenv(nome_.c_str(), valor, 1);
  } else {
    unsetenv(nome_.c_str());
  }
}

VariavelAmbiente::~VariavelAmbiente() {
  if (tinha_) {
    setenv(nome_.c_str(), antigo_.c_str(), 1);
  } else {
    unsetenv(nome_.c_str());
  }
}

PastaDeTrabalho::PastaDeTrabalho(const std::filesystem::path& pasta)
    : antes_(std::filesystem::current_path()) {
  std::filesystem::current_path(pasta);
}

PastaDeTrabalho::~PastaDeTrabalho() { std::filesystem::current_path(antes_); }

}  // namespace qv::teste
