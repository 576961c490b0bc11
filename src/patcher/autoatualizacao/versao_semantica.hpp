#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A Semantic Versioning 2.0.0 version: major.minor.patch, optional "-" pre-release and
// optional "+" build identifiers.
struct VersaoSemantica {
  std::uint64_t maior = 0;
  std::uint64_t menor = 0;
  std::uint64_t correcao = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty when none
  std::vector<std::string> build;  // build identifiers, empty when none

  // The version written back: "1.0.3", "1.1.0-beta.1+7".
  std::string texto() const;
};

// Parses `texto` exactly (no leading "v", no white space). The error says what is wrong.
std::expected<VersaoSemantica, std::string> analisar_versao(std::string_view texto);

// The launcher's version rule: major, minor and patch as numbers, then the pre-release
// part by Semantic Versioning precedence, then the build part as a last tie-break (a
// version without one is lower; numeric identifiers by value, fewer digits lower at equal
// value). Two versions compare equal only when every part is equal.
std::strong_ordering comparar_versoes(const VersaoSemantica& a, const VersaoSemantica& b);

inline bool operator==(const VersaoSemantica& a, const VersaoSemantica& b) {
  return comparar_versoes(a, b) == std::strong_ordering::equal;
}
inline std::strong_ordering operator<=>(const VersaoSemantica& a, const VersaoSemantica& b) {
  return comparar_versoes(a, b);
}

// `texto` without every leading "v".
std::string_view sem_prefixo_v(std::string_view texto);

}  // namespace qv
