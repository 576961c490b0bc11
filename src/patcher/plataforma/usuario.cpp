#include "patcher/plataforma/usuario.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "patcher/base/erro_sistema.hpp"

namespace qv {

std::optional<std::string> pasta_pessoal_registrada(uid_t usuario) {
  const long sugerido = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(sugerido > 0 ? static_cast<std::size_t>(sugerido) : 1024);
  // An entry may hold more than the suggested size; past 1 MiB it is not a home worth having.
  constexpr std::size_t LIMITE = 1024 * 1024;
  for (;;) {
    passwd registro{};
    passwd* achado = nullptr;
    const int erro = ::getpwuid_r(usuario, &registro, buffer.data(), buffer.size(), &achado);
    if (erro == ERANGE && buffer.size() < LIMITE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (erro != 0 || achado == nullptr || registro.pw_dir == nullptr) return std::nullopt;
    return std::string(registro.pw_dir);
  }
}

std::expected<void, PastaAlheia> conferir_caminho(const std::filesystem::path& pasta, uid_t usuario) {
  if (!pasta.is_absolute()) std::abort();
  // From "/" down, each folder checked only after the one that holds it: a folder that passed
  // can no longer be renamed or replaced by anyone but root and this user, so neither can
  // anything below it that passes after it.
  std::filesystem::path caminho;
  for (const auto& parte : pasta) {
    if (parte.empty()) continue;  // a trailing separator
    caminho /= parte;
    auto recusa = [&](MotivoPastaAlheia motivo) {
      return std::unexpected(PastaAlheia{.motivo = motivo, .onde = caminho});
    };
    struct stat info {};
    if (::lstat(caminho.c_str(), &info) != 0)
      return std::unexpected(PastaAlheia{MotivoPastaAlheia::nao_criada, erro_sistema_atual()});
    if (S_ISLNK(info.st_mode)) return recusa(MotivoPastaAlheia::caminho_com_link);
    if (!S_ISDIR(info.st_mode)) return recusa(MotivoPastaAlheia::caminho_sem_pasta);
    if (info.st_uid != 0 && info.st_uid != usuario) return recusa(MotivoPastaAlheia::caminho_de_outro);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
      return recusa(MotivoPastaAlheia::caminho_aberto);
  }
  return {};
}

std::expected<void, PastaAlheia> garantir_pasta_propria(const std::filesystem::path& pasta, uid_t usuario) {
  // The parent of a relative path is relative too, which conferir_caminho refuses outright.
  if (auto caminho = conferir_caminho(pasta.parent_path(), usuario); !caminho) return caminho;
  // The mode is given at creation, never set afterwards: a chmod would act on whatever lies at
  // the path by then. The umask can only take bits away.
  if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(PastaAlheia{MotivoPastaAlheia::nao_criada, erro_sistema_atual()});
  // Whether just made or found, the check is the same: the name may have been taken a moment
  // before by someone else.
  struct stat info {};
  if (::lstat(pasta.c_str(), &info) != 0)
    return std::unexpected(PastaAlheia{MotivoPastaAlheia::ilegivel, erro_sistema_atual()});
  if (!S_ISDIR(info.st_mode)) return std::unexpected(PastaAlheia{MotivoPastaAlheia::nao_e_pasta});
  if (info.st_uid != usuario) return std::unexpected(PastaAlheia{MotivoPastaAlheia::de_outro});
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected(PastaAlheia{MotivoPastaAlheia::aberta_a_outros});
  return {};
}

}  // namespace qv
