#include "patcher/plataforma/arquivo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "patcher/base/erro_sistema.hpp"

namespace qv {

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t SEGUNDOS_1601_A_1970 = 11'644'473'600;

// A regular file, open, with its status as the descriptor gave it.
struct Regular {
  Descritor fd;
  struct stat info;
};

// Opens `caminho` with `flags` and takes only a regular file: anything else, a FIFO or a
// device above all, is refused before a read could wait on it. The error is the errno value,
// so a caller that reports nothing allocates nothing.
std::expected<Regular, int> abrir_regular(const std::filesystem::path& caminho, int flags) {
  Regular r{Descritor(::open(caminho.c_str(), flags | O_CLOEXEC, 0666)), {}};
  if (!r.fd.valido()) return std::unexpected(errno);
  if (::fstat(r.fd.get(), &r.info) != 0) return std::unexpected(errno);
  if (!S_ISREG(r.info.st_mode)) return std::unexpected(EINVAL);
  return r;
}
}  // namespace

std::int64_t intervalos_desde_1601(std::int64_t segundos, std::int64_t nanossegundos) {
  __int128 intervalos =
      (static_cast<__int128>(segundos) + SEGUNDOS_1601_A_1970) * 10'000'000 + nanossegundos / 100;
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  constexpr auto MINIMO = std::numeric_limits<std::int64_t>::min();
  if (intervalos > MAXIMO) return MAXIMO;
  if (intervalos < MINIMO) return MINIMO;
  return static_cast<std::int64_t>(intervalos);
}

namespace {
Metadados metadados_de(const struct stat& info) {
  Metadados m;
  m.regular = S_ISREG(info.st_mode);
  m.tamanho = static_cast<std::uint64_t>(info.st_size);
  m.intervalos_1601 = intervalos_desde_1601(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  return m;
}

// A handle that names the folder for lookups only: like stat by path, it needs no read
// permission on the folder itself, just search permission on the way there.
constexpr int ABRIR_PASTA = O_PATH | O_DIRECTORY | O_CLOEXEC;
}  // namespace

std::expected<Metadados, std::string> ler_metadados(const std::filesystem::path& caminho) {
  struct stat info {};
  if (::stat(caminho.c_str(), &info) != 0) return std::unexpected(erro_sistema_atual());
  return metadados_de(info);
}

LeitorMetadados::LeitorMetadados(std::filesystem::path raiz)
    : raiz_(std::move(raiz)), raiz_fd_(::open(raiz_.c_str(), ABRIR_PASTA)) {}

std::expected<Metadados, std::string> LeitorMetadados::ler(const std::string& relativo) {
  const std::size_t barra = relativo.rfind('/');
  const std::size_t inicio_nome = barra == std::string::npos ? 0 : barra + 1;
  // Without the root's handle (it is missing, say), for a path of unusual form, or for one
  // whose whole length the system would refuse, the lookup by the whole path gives the
  // answer and its error text.
  if (!raiz_fd_.valido() || inicio_nome == relativo.size() || relativo.front() == '/' ||
      raiz_.native().size() + 1 + relativo.size() >= PATH_MAX)
    return ler_metadados(raiz_ / relativo);

  int fd = raiz_fd_.get();
  if (barra != std::string::npos) {
    const std::string_view pasta(relativo.data(), barra);
    if (!pasta_fd_.valido() || pasta != pasta_) {
      pasta_.assign(pasta);
      // A missing folder, or a file in a folder's place, fails here with the errno that the
      // lookup of the whole path would give.
      pasta_fd_ = Descritor(::openat(raiz_fd_.get(), pasta_.c_str(), ABRIR_PASTA));
      if (!pasta_fd_.valido()) return std::unexpected(erro_sistema_atual());
    }
    fd = pasta_fd_.get();
  }
  struct stat info {};
  if (::fstatat(fd, relativo.c_str() + inicio_nome, &info, 0) != 0)
    return std::unexpected(erro_sistema_atual());
  return metadados_de(info);
}

std::expected<void, std::string> escrever_tudo(int fd, const void* dados, std::size_t tamanho) {
  const char* bytes = static_cast<const char*>(dados);
  while (tamanho > 0) {
    ssize_t n = ::write(fd, bytes, tamanho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(erro_sistema_atual());
    }
    bytes += n;
    tamanho -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<ArquivoLeitura, std::string> ArquivoLeitura::abrir(const std::filesystem::path& caminho,
                                                                 bool seguir_link) {
  auto aberto = abrir_regular(caminho, O_RDONLY | O_NONBLOCK | (seguir_link ? 0 : O_NOFOLLOW));
  if (!aberto) return std::unexpected(erro_sistema(aberto.error()));
  // O_NONBLOCK changes nothing for a regular file: its reads wait for the disk as ever.
  return ArquivoLeitura(std::move(aberto->fd), static_cast<std::uint64_t>(aberto->info.st_size));
}

std::expected<std::size_t, std::string> ArquivoLeitura::ler(void* destino, std::size_t maximo) {
  for (;;) {
    ssize_t n = ::read(fd_.get(), destino, maximo);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(erro_sistema_atual());
  }
}

std::expected<ArquivoEscrita, std::string> ArquivoEscrita::criar(const std::filesystem::path& caminho,
                                                                 std::size_t tamanho_buffer) {
  Descritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valido()) return std::unexpected(erro_sistema_atual());
  return ArquivoEscrita(std::move(fd), tamanho_buffer);
}

std::expected<ArquivoEscrita, std::string> ArquivoEscrita::criar_novo(const std::filesystem::path& caminho,
                                                                      std::size_t tamanho_buffer) {
  // unlink takes a link itself away, never its target.
  if (::unlink(caminho.c_str()) != 0 && errno != ENOENT) return std::unexpected(erro_sistema_atual());
  // O_EXCL fails on anything that came back meanwhile; with O_NOFOLLOW a link counts as such.
  Descritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valido()) return std::unexpected(erro_sistema_atual());
  return ArquivoEscrita(std::move(fd), tamanho_buffer);
}

ArquivoEscrita::ArquivoEscrita(Descritor fd, std::size_t tamanho_buffer)
    : fd_(std::move(fd)), buffer_(tamanho_buffer) {}

ArquivoEscrita::ArquivoEscrita(ArquivoEscrita&& outro) noexcept
    : fd_(std::move(outro.fd_)),
      buffer_(std::move(outro.buffer_)),
      usados_(std::exchange(outro.usados_, 0)) {}

ArquivoEscrita::~ArquivoEscrita() {
  if (fd_.valido()) (void)esvaziar();
}

std::expected<void, std::string> ArquivoEscrita::esvaziar() {
  std::size_t usados = usados_;
  usados_ = 0;
  return escrever_tudo(fd_.get(), buffer_.data(), usados);
}

std::expected<void, std::string> ArquivoEscrita::escrever(const void* dados, std::size_t tamanho) {
  const char* bytes = static_cast<const char*>(dados);
  if (usados_ + tamanho <= buffer_.size()) {
    if (tamanho > 0) std::memcpy(buffer_.data() + usados_, bytes, tamanho);
    usados_ += tamanho;
    return {};
  }
  if (auto r = esvaziar(); !r) return r;
  // A piece at least as large as the buffer goes straight to the file.
  if (tamanho >= buffer_.size()) return escrever_tudo(fd_.get(), bytes, tamanho);
  std::memcpy(buffer_.data(), bytes, tamanho);
  usados_ = tamanho;
  return {};
}

std::expected<Metadados, std::string> ArquivoEscrita::concluir() {
  auto escrito = esvaziar();
  struct stat info {};
  if (escrito && ::fstat(fd_.get(), &info) != 0) escrito = std::unexpected(erro_sistema_atual());
  if (fd_.fechar() != 0 && escrito) escrito = std::unexpected(erro_sistema_atual());
  if (!escrito) return std::unexpected(escrito.error());
  return metadados_de(info);
}

int travar_exclusivo(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {
// What flock answers where the file system cannot lock a folder: NFS emulates it with
// byte-range locks, which take only a descriptor open for writing (EBADF) and need the lock
// manager (ENOLCK); other file systems have no flock (EOPNOTSUPP, ENOTSUP) or none for this
// kind of file (EINVAL).
bool pasta_sem_trava(int e) {
  return e == EBADF || e == ENOLCK || e == EOPNOTSUPP || e == ENOTSUP || e == EINVAL;
}
}  // namespace

std::expected<TravaExclusiva, ErroTrava> TravaExclusiva::tomar(const std::filesystem::path& caminho,
                                                               TravarPasta travar_pasta) {
  // The file can be deleted or renamed under its holder, and a later taker would then lock a new
  // file beside it; the folder's lock stays with the holder whatever becomes of the file.
  const std::filesystem::path pasta = caminho.has_parent_path() ? caminho.parent_path() : ".";
  Descritor trava_pasta(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!trava_pasta.valido()) return std::unexpected(ErroTrava{true, erro_sistema_atual(), pasta});
  if (const int e = travar_pasta(trava_pasta.get()); e != 0) {
    if (!pasta_sem_trava(e)) return std::unexpected(ErroTrava{true, erro_sistema(e), pasta});
    // The file's lock alone keeps takers apart, and a taker whose file leaves the path while it
    // waits still takes the path's file below. Nothing keeps the lock of a holder whose file is
    // deleted, renamed or replaced, though: the path's new file is free, and the next taker runs
    // beside the holder.
    trava_pasta = Descritor();
  }
  for (;;) {
    // Only a failed exclusive creation says that nothing lay at the path. Whatever is there is
    // then opened with the same flags less O_EXCL: a folder fails with EISDIR, a link with ELOOP
    // and a FIFO, which opens, with EINVAL as no regular file; a file removed in between is
    // created anew. Open for writing, as the file's lock needs where flock is emulated with
    // byte-range locks; O_RDWR, since O_WRONLY | O_NONBLOCK fails on a FIFO without a reader
    // (ENXIO) before it could be refused as no file. A file that this user may only read is
    // refused: whoever cannot write it cannot hold it, nor keep its owner's runs waiting.
    auto aberto = abrir_regular(caminho, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK);
    if (!aberto && aberto.error() != EEXIST)
      return std::unexpected(ErroTrava{false, erro_sistema(aberto.error()), caminho});
    if (!aberto) aberto = abrir_regular(caminho, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (!aberto) return std::unexpected(ErroTrava{true, erro_sistema(aberto.error()), caminho});
    // With the folder locked, no taker like this one contends here: the file's lock keeps out a
    // taker whose folder could not be locked, and alone keeps takers apart where none could be.
    // It fails only where not even a file can be locked (NFS without its lock manager: ENOLCK),
    // which no test here can bring about.
    if (const int e = travar_exclusivo(aberto->fd.get()); e != 0)
      return std::unexpected(ErroTrava{true, erro_sistema(e), caminho});
    // With the folder locked, the path's file can have changed here only by a hand outside the
    // launcher between the open and the lock; without it, a taker waits above on a file that may
    // leave the path meanwhile. lstat, so that a link put in the file's place is not taken for
    // the file it leads to.
    struct stat agora {};
    if (::lstat(caminho.c_str(), &agora) == 0) {
      if (agora.st_dev == aberto->info.st_dev && agora.st_ino == aberto->info.st_ino)
        return TravaExclusiva(std::move(trava_pasta), std::move(aberto->fd));
    } else if (errno != ENOENT) {
      // The folder left its path while this taker waited on the file (renamed, a file in its
      // place): said as the failure to open the lock file that it is, not as one to create it.
      return std::unexpected(ErroTrava{true, erro_sistema_atual(), caminho});
    }
  }
}

void remover_sem_erro(const std::filesystem::path& caminho) noexcept { ::unlink(caminho.c_str()); }

void tornar_executavel(const std::filesystem::path& caminho) noexcept {
  auto aberto = abrir_regular(caminho, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!aberto) return;
  const mode_t atual = aberto->info.st_mode & 07777;
  // Each read bit sits two places above its execute bit.
  const mode_t modo = atual | ((atual & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
  if (modo != atual) ::fchmod(aberto->fd.get(), modo);
}

}  // namespace qv
