#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "patcher/base/descritor.hpp"

namespace qv {

// File access over POSIX descriptors. Every error is the system's error text.

// What the engine reads of a file's metadata; symbolic links are followed.
struct Metadados {
  bool regular = false;
  std::uint64_t tamanho = 0;
  // Last-write time as a signed count of 100-ns intervals since 1601-01-01 00:00:00 UTC,
  // the form in which the Windows file system reports it.
  std::int64_t intervalos_1601 = 0;
};

std::expected<Metadados, std::string> ler_metadados(const std::filesystem::path& caminho);

// ler_metadados for many files below one folder, with the same results and error texts: each
// file is looked up through a handle on the folder that holds it, so the system resolves only
// its last piece. The handle is kept while the files come from one folder, as paths in byte
// order mostly do.
class LeitorMetadados {
 public:
  explicit LeitorMetadados(std::filesystem::path raiz);

  // `relativo` is "/"-separated, as validar_caminho admits it.
  std::expected<Metadados, std::string> ler(const std::string& relativo);

 private:
  std::filesystem::path raiz_;
  Descritor raiz_fd_;
  std::string pasta_;  // relative folder that `pasta_fd_` holds, when it is valid
  Descritor pasta_fd_;
};

// A 100-ns count since 1601 for a POSIX time (seconds and nanoseconds since 1970), held at
// the ends of the 64-bit range.
std::int64_t intervalos_desde_1601(std::int64_t segundos, std::int64_t nanossegundos);

// Writes all of `dados` to `fd`, again after a short write or an interruption.
std::expected<void, std::string> escrever_tudo(int fd, const void* dados, std::size_t tamanho);

// A regular file open for reading. The open never waits (a FIFO or a device in the file's place
// would hold the caller, perhaps the window's thread, for good), and anything but a regular
// file is refused with EINVAL's text. With `seguir_link` false a symbolic link at the last
// component is refused too.
class ArquivoLeitura {
 public:
  static std::expected<ArquivoLeitura, std::string> abrir(const std::filesystem::path& caminho,
                                                          bool seguir_link = true);

  // Bytes read into `destino`, 0 at the end of the file.
  std::expected<std::size_t, std::string> ler(void* destino, std::size_t maximo);
  // The size when the file was opened.
  std::uint64_t tamanho() const { return tamanho_; }

 private:
  ArquivoLeitura(Descritor fd, std::uint64_t tamanho) : fd_(std::move(fd)), tamanho_(tamanho) {}
  Descritor fd_;
  std::uint64_t tamanho_;
};

// A file created (or emptied) for writing, behind a buffer. A write error may show only at a
// later write or at concluir(). Released without concluir(), it writes out what is still
// buffered and ignores any failure of that.
class ArquivoEscrita {
 public:
  static std::expected<ArquivoEscrita, std::string> criar(const std::filesystem::path& caminho,
                                                          std::size_t tamanho_buffer);
  // For the engine's temporary files: whatever lies at the path (a leftover, or a link left
  // there to send the bytes elsewhere) is removed first, and the file is created anew, never
  // through a link. A leftover that cannot be removed (a folder) fails with the removal's text.
  static std::expected<ArquivoEscrita, std::string> criar_novo(const std::filesystem::path& caminho,
                                                               std::size_t tamanho_buffer);
  ArquivoEscrita(ArquivoEscrita&& outro) noexcept;
  ArquivoEscrita& operator=(ArquivoEscrita&&) = delete;
  ~ArquivoEscrita();

  std::expected<void, std::string> escrever(const void* dados, std::size_t tamanho);
  // Writes out the buffer and closes the file. The metadata is the descriptor's once every byte
  // is written: the file as it was written, whatever its path may name by then.
  std::expected<Metadados, std::string> concluir();

 private:
  ArquivoEscrita(Descritor fd, std::size_t tamanho_buffer);
  std::expected<void, std::string> esvaziar();
  Descritor fd_;
  std::vector<char> buffer_;
  std::size_t usados_ = 0;
};

// Why a lock could not be taken: what could not be opened, created or locked (the lock file,
// or the folder that holds it), the system's error text, and whether something lay there (a
// folder, a FIFO, a link, a file this user may not write: it could not be opened as the lock
// file) or nothing did (and no file could be created there), so that the caller can say which.
struct ErroTrava {
  bool existia = false;
  std::string erro;
  std::filesystem::path caminho{};
};

// Takes an exclusive flock on `fd`, waiting as long as another holder keeps it: 0, or the errno.
int travar_exclusivo(int fd);

// The step of TravaExclusiva::tomar that locks the folder: 0, or the errno. Tests put one in
// its place that fails as a network file system makes it fail.
using TravarPasta = int (*)(int fd);

// An exclusive advisory lock on a file and, where the file system lets a folder be locked, on
// the folder that holds it, held while the object lives. The system drops both with their
// descriptors, so also when the process ends, however it ends: it never outlives its holder.
class TravaExclusiva {
 public:
  // Creates the file when it is missing (never through a link), opens it for writing and waits
  // as long as another holder keeps the lock. The folder's lock is the one that deleting or
  // renaming the file cannot take from its holder; the file's is held on the file that the path
  // names once it is taken: a file deleted, renamed or replaced while this taker waited would
  // keep no later taker out, so its lock is let go and the path's file is taken instead.
  // Where the folder can be opened but not locked (EBADF, ENOLCK, EOPNOTSUPP, EINVAL: NFS
  // emulates flock with byte-range locks, which no folder takes), the file's lock is held alone.
  static std::expected<TravaExclusiva, ErroTrava> tomar(const std::filesystem::path& caminho,
                                                        TravarPasta travar_pasta = travar_exclusivo);

 private:
  TravaExclusiva(Descritor pasta, Descritor fd) : pasta_(std::move(pasta)), fd_(std::move(fd)) {}
  Descritor pasta_;  // not open when the folder could not be locked
  Descritor fd_;
};

// Deletes a file; every failure is ignored (the file may not exist).
void remover_sem_erro(const std::filesystem::path& caminho) noexcept;

// Gives a regular file the execute bits matching its read bits; failures are ignored.
// Downloaded files carry no mode, and this system starts only files marked executable.
// The mode is set through a descriptor of the file itself, so a link in its place (and the
// file outside the client folder that it leads to) is left alone.
void tornar_executavel(const std::filesystem::path& caminho) noexcept;

}  // namespace qv
