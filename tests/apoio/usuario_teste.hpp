#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "patcher/base/descritor.hpp"

namespace qv::teste {

// A user id above `acima_de` that no passwd entry names, as in a container started with an
// arbitrary id: such a user has no home unless HOME names one. nullopt when none is found.
std::optional<uid_t> usuario_sem_registro(uid_t acima_de = 54320);

// Runs `corpo` in a child process with `usuario` as its user and group (and no other groups),
// and gives back the text it returned. Only root can change its user; the child ends with
// _exit, so nothing of the test's own is torn down twice. Error: why the child gave no text.
std::expected<std::string, std::string> como_usuario(uid_t usuario,
                                                     const std::function<std::string()>& corpo);

// como_usuario's text, or "sem resposta: " and why there is none: one text to compare with
// what the child should have said.
std::string texto_como_usuario(uid_t usuario, const std::function<std::string()>& corpo);

// ThreadSanitizer starts no thread in a child forked from a process that has threads, as every
// test with a server of its own is: under it a `corpo` that starts threads cannot run.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool FILHO_SEM_THREADS = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool FILHO_SEM_THREADS = true;
#else
inline constexpr bool FILHO_SEM_THREADS = false;
#endif
#else
inline constexpr bool FILHO_SEM_THREADS = false;
#endif

// Another user at work meanwhile: runs `passo` over and over in a child process with
// `usuario` as its user and group, from the constructor, which returns once the first round is
// done, to the destructor, which stops it between two rounds and waits for it. Only root can
// change its user; at most `limite` rounds. `parou_cedo()`: the child could not change its
// user or never finished its first round.
class RepeticaoComoUsuario {
 public:
  RepeticaoComoUsuario(uid_t usuario, std::function<void()> passo, std::size_t limite = 10'000'000);
  ~RepeticaoComoUsuario();
  RepeticaoComoUsuario(const RepeticaoComoUsuario&) = delete;
  RepeticaoComoUsuario& operator=(const RepeticaoComoUsuario&) = delete;

  bool parou_cedo() const { return parou_cedo_; }

 private:
  pid_t filho_ = -1;
  Descritor parar_;  // write end: closing it tells the child to stop
  bool parou_cedo_ = false;
};

}  // namespace qv::teste
