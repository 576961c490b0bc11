#pragma once

#include <string>
#include <system_error>

namespace qv {

// The system's error text: the operating system's message for the code followed by
// " (os error N)", e.g. "No such file or directory (os error 2)".
std::string erro_sistema(int codigo);
std::string erro_sistema(const std::error_code& codigo);
// The text for the current errno.
std::string erro_sistema_atual();

}  // namespace qv
