#pragma once

#include <unistd.h>

#include <utility>

namespace qv {

// Owns one file descriptor (a file, a socket, a pipe end) and closes it when it goes.
class Descritor {
 public:
  Descritor() = default;
  explicit Descritor(int fd) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
  Descritor& operator=(Descritor&& outro) noexcept {
    if (this != &outro) {
      fechar();
      fd_ = std::exchange(outro.fd_, -1);
    }
    return *this;
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() { fechar(); }

  int get() const { return fd_; }
  bool valido() const { return fd_ >= 0; }
  // Closes now; close's result (a delayed write error can surface only here), 0 when none was open.
  int fechar() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

 private:
  int fd_ = -1;
};

}  // namespace qv
