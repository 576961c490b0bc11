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
  nao_criada,       // it was missing and could not be created (`erro` says why)
  ilegivel,         // its metadata could not be read (`erro` says why)
  nao_e_pasta,      // a file, a link or anything else but a folder lies there
  de_outro,         // it belongs to another user
  aberta_a_outros,  // its group or other users may write in it
  pai_aberto,       // the folder that holds it lets others move it away or put something in its
                    // place: neither root's nor this user's, or writable by others and not sticky
};
struct PastaAlheia {
  MotivoPastaAlheia motivo;
  std::string erro{};  // the system's error text, for nao_criada and ilegivel
};

// Makes sure that `pasta` is a folder that only `usuario` may write: creates it with mode 0700
// when it is missing, else checks what lies there, without following a link and without
// changing anything. Meant for a folder in a place that every user may write (the temporary
// folder), where another user may have put anything first: whatever fails the check is never
// to be used. The parent folder is not created, and is checked first: a check of `pasta` alone
// holds only while nobody else can rename it, as the sticky bit of the temporary folder ensures.
std::expected<void, PastaAlheia> garantir_pasta_propria(const std::filesystem::path& pasta, uid_t usuario);

}  // namespace qv
