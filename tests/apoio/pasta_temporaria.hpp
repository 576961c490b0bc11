#pragma once

#include <filesystem>
#include <string>

namespace qv::teste {

// A fresh folder under the system's temporary folder, removed with everything in it.
class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::filesystem::path& caminho() const { return caminho_; }
  std::filesystem::path operator/(const std::string& nome) const { return caminho_ / nome; }

 private:
  std::filesystem::path caminho_;
};

// Writes `conteudo` to `arquivo`, creating its parent folders.
void escrever_arquivo(const std::filesystem::path& arquivo, const std::string& conteudo);
// The whole content of `arquivo` (empty when it cannot be read).
std::string ler_arquivo(const std::filesystem::path& arquivo);
// What lies below `pasta`, one line per entry in path order: its relative path, mode and owner,
// and a file's SHA-256 or a link's target; links are not followed. Empty when `pasta` is
// missing.
std::string retrato(const std::filesystem::path& pasta);

// Sets an environment variable for the scope's length, restoring the old value after.
class VariavelAmbiente {
 public:
  VariavelAmbiente(std::string nome, const char* valor);  // nullptr unsets it
  ~VariavelAmbiente();
  VariavelAmbiente(const VariavelAmbiente&) = delete;
  VariavelAmbiente& operator=(const VariavelAmbiente&) = delete;

 private:
  std::string nome_;
  bool tinha_ = false;
  std::string antigo_;
};

// Makes `pasta` the working folder for the scope's length, going back to the old one after.
class PastaDeTrabalho {
 public:
  explicit PastaDeTrabalho(const std::filesystem::path& pasta);
  ~PastaDeTrabalho();
  PastaDeTrabalho(const PastaDeTrabalho&) = delete;
  PastaDeTrabalho& operator=(const PastaDeTrabalho&) = delete;

 private:
  std::filesystem::path antes_;
};

}  // namespace qv::teste
