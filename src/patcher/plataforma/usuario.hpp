#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// This user as the system records it, and folders that only this user may write.

// The home folder of `usuario`'s passwd entry, as the entry holds it (unchecked); nullopt when
// the user has no entry or the lookup fails.
std::optional<std::string> pasta_pessoal_registrada(uid_t usuario);

// Why a folder is not one of `usuario`'s own.
enum class MotivoPastaAlheia {
  nao_criada,       // it was missing and could not be created, or a folder on the way to it
                    // could not be read (`erro` says why)
  ilegivel,         // its metadata could not be read (`erro` says why)
  nao_e_pasta,      // a file, a link or anything else but a folder lies there
  de_outro,         // it belongs to another user
  aberta_a_outros,  // its group or other users may write in it
  // A folder on the way to it (`onde`) through which another user could put something else in
  // its place:
  caminho_com_link,   // a symbolic link, which its owner may point elsewhere at any time
  caminho_sem_pasta,  // a file or anything else but a folder
  caminho_de_outro,   // neither root's nor this user's
  caminho_aberto,     // its group or other users may write in it, and it is not sticky
};
struct PastaAlheia {
  MotivoPastaAlheia motivo;
  std::string erro{};            // the system's error text, for nao_criada and ilegivel
  std::filesystem::path onde{};  // the folder on the way, for the caminho_ reasons
};

// Makes sure that every folder from "/" down to `pasta`, an absolute path, `pasta` itself
// included, is a real folder (no link) of root's or `usuario`'s that others may not write in
// unless it is sticky (as ssh checks a key's path), each checked only after the one that holds
// it, without following a link and without changing anything. Once it passes, no other user
// can move `pasta` away, put something else in its place, or rename what `usuario` creates in
// it. Fails with nao_criada when a folder on the way cannot be read, else with a caminho_
// reason.
std::expected<void, PastaAlheia> conferir_caminho(const std::filesystem::path& pasta, uid_t usuario);

// Makes sure that `pasta`, an absolute path, is a folder that only `usuario` may write and
// that no other user can move away or replace: the folder that holds it passes
// conferir_caminho, and `pasta` itself is created with mode 0700 when it is missing, else
// checked, without following a link and without changing anything. Nothing on the way is
// created. Meant for a folder in a place that every user may write (the temporary folder),
// where another user may have put anything first: whatever fails the check is never to be
// used. Once it passes, only root or `usuario` can change what the path leads to, so the
// path may be used again afterwards.
std::expected<void, PastaAlheia> garantir_pasta_propria(const std::filesystem::path& pasta, uid_t usuario);

}  // namespace qv
