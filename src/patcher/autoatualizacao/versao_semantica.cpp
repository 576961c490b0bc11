/*
 * Parses and orders semantic versions of the form major.minor.patch[-pre][+build]. analisar_versao
 * splits the build part off at the first '+' and the pre-release at the first '-' of what remains.
 * It then reads the three numbers with ler_numero and the identifier lists with
 * ler_identificadores. texto rebuilds the text from the parsed fields, and comparar_versoes orders
 * versions by number, then pre-release, then build. Every error names the whole input text and the
 * reason.
 */
#include "patcher/autoatualizacao/versao_semantica.hpp"

#include <algorithm>

namespace qv {

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters, digits and hyphen are allowed in identifiers.
bool caractere_identificador(char c) {
  return digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty identifier is not numeric, so the callers' checks on it fall to their other branches.
bool numerico(std::string_view id) { return !id.empty() && std::all_of(id.begin(), id.end(), digito); }

std::string erro(std::string_view texto, std::string_view motivo) {
  return "invalid semantic version `" + std::string(texto) + "`: " + std::string(motivo);
}

// One of major, minor, patch: decimal, no leading zero, fits in 64 bits.
std::expected<std::uint64_t, std::string> ler_numero(std::string_view texto, std::string_view parte,
                                                     std::string_view nome) {
  if (parte.empty()) return std::unexpected(erro(texto, "empty " + std::string(nome) + " version number"));
  if (!numerico(parte)) {
    return std::unexpected(erro(texto, "unexpected character in " + std::string(nome) + " version number"));
  }
  // "0" is accepted and "01" is rejected.
  if (parte.size() > 1 && parte[0] == '0') {
    return std::unexpected(erro(texto, "leading zero in " + std::string(nome) + " version number"));
  }
  std::uint64_t valor = 0;
  for (char c : parte) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // valor * 10 + d fits exactly when valor <= (UINT64_MAX - d) / 10. Example:
    // "18446744073709551615" passes, while "...616" fails at its last digit, because
    // 1844674407370955161 > 1844674407370955160.
    if (valor > (UINT64_MAX - d) / 10) {
      return std::unexpected(erro(texto, std::string(nome) + " version number out of range"));
    }
    valor = valor * 10 + d;
  }
  return valor;
}

// Dot-separated identifiers; pre-release numeric identifiers may not have leading zeros.
std::expected<std::vector<std::string>, std::string> ler_identificadores(std::string_view texto,
                                                                         std::string_view parte,
                                                                         bool pre_lancamento) {
  const std::string_view nome = pre_lancamento ? "pre-release" : "build metadata";
  std::vector<std::string> ids;
  std::size_t inicio = 0;
  for (;;) {
    // Each dot ends an identifier, so "a..b", ".a" and "a." all yield an empty identifier and
    // fail.
    const std::size_t ponto = parte.find('.', inicio);
    const std::string_view id =
        parte.substr(inicio, ponto == std::string_view::npos ? ponto : ponto - inicio);
    if (id.empty()) return std::unexpected(erro(texto, "empty identifier in " + std::string(nome)));
    if (!std::all_of(id.begin(), id.end(), caractere_identificador)) {
      return std::unexpected(erro(texto, "unexpected character in " + std::string(nome)));
    }
    // The leading-zero rule applies to pre-release identifiers only; build "001" is accepted.
    if (pre_lancamento && numerico(id) && id.size() > 1 && id[0] == '0') {
      return std::unexpected(erro(texto, "leading zero in numeric pre-release identifier"));
    }
    ids.emplace_back(id);
    if (ponto == std::string_view::npos) return ids;
    inicio = ponto + 1;
  }
}

// Numeric identifiers of any length by value: without leading zeros, the shorter is lower.
std::strong_ordering comparar_numeros(std::string_view a, std::string_view b) {
  // Comparing digit strings with their zeros stripped orders identifiers too long for 64 bits.
  // Example: "007" against "10" becomes "7" against "10", shorter is lower, so the result is less.
  const auto sem_zeros = [](std::string_view s) {
    const auto p = s.find_first_not_of('0');
    return p == std::string_view::npos ? std::string_view{} : s.substr(p);
  };
  const std::string_view x = sem_zeros(a), y = sem_zeros(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  if (const auto c = x.compare(y); c != 0) return c <=> 0;
  return std::strong_ordering::equal;
}

std::strong_ordering comparar_identificadores(const std::vector<std::string>& a,
                                              const std::vector<std::string>& b, bool digitos_desempatam) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = numerico(a[i]), nb = numerico(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) {
      c = comparar_numeros(a[i], b[i]);
      // Only for build parts: "01" and "1" have equal value, and the longer one is greater.
      if (c == 0 && digitos_desempatam) c = a[i].size() <=> b[i].size();
    } else if (na != nb) {
      // A numeric identifier sorts below an alphanumeric one.
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = a[i].compare(b[i]) <=> 0;
    }
    if (c != 0) return c;
  }
  // With an equal common prefix the longer list is greater, so "alpha" < "alpha.1".
  return a.size() <=> b.size();
}

void juntar(std::string& saida, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) saida += '.';
    saida += ids[i];
  }
}

}  // namespace

std::string VersaoSemantica::texto() const {
  std::string s = std::to_string(maior) + "." + std::to_string(menor) + "." + std::to_string(correcao);
  if (!pre.empty()) {
    s += '-';
    juntar(s, pre);
  }
  if (!build.empty()) {
    s += '+';
    juntar(s, build);
  }
  return s;
}

std::expected<VersaoSemantica, std::string> analisar_versao(std::string_view texto) {
  if (texto.empty()) return std::unexpected(erro(texto, "empty string"));
  std::string_view resto = texto;
  std::string_view build;
  // The '+' is split off first, so in "1.0.0+build-5" the hyphen stays in the build part and there
  // is no pre-release.
  if (const auto mais = resto.find('+'); mais != std::string_view::npos) {
    build = resto.substr(mais + 1);
    resto = resto.substr(0, mais);
    if (build.empty()) return std::unexpected(erro(texto, "empty build metadata"));
  }
  std::string_view pre;
  bool tem_pre = false;
  if (const auto hifen = resto.find('-'); hifen != std::string_view::npos) {
    // Everything after the first hyphen is the pre-release, so "1.0.0-alpha-1" has the single
    // identifier "alpha-1". "1.0.0-" fails later with an empty identifier.
    pre = resto.substr(hifen + 1);
    resto = resto.substr(0, hifen);
    tem_pre = true;
  }

  VersaoSemantica v;
  static constexpr std::string_view NOMES[] = {"major", "minor", "patch"};
  std::uint64_t* campos[] = {&v.maior, &v.menor, &v.correcao};
  for (int i = 0; i < 3; ++i) {
    const auto ponto = i < 2 ? resto.find('.') : std::string_view::npos;
    if (i < 2 && ponto == std::string_view::npos) {
      return std::unexpected(erro(texto, "expected major.minor.patch"));
    }
    const auto numero = ler_numero(texto, resto.substr(0, ponto), NOMES[i]);
    if (!numero) return std::unexpected(numero.error());
    *campos[i] = *numero;
    resto = i < 2 ? resto.substr(ponto + 1) : std::string_view{};
  }
  if (tem_pre) {
    auto ids = ler_identificadores(texto, pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  // An empty build part was already rejected above, so this test only tells whether a '+' was
  // present.
  if (!build.empty()) {
    auto ids = ler_identificadores(texto, build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering comparar_versoes(const VersaoSemantica& a, const VersaoSemantica& b) {
  if (auto c = a.maior <=> b.maior; c != 0) return c;
  if (auto c = a.menor <=> b.menor; c != 0) return c;
  if (auto c = a.correcao <=> b.correcao; c != 0) return c;
  // A version without a pre-release part is greater than one with it.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = comparar_identificadores(a.pre, b.pre, false); c != 0) return c;
  // A version without a build part is lower than one with it; the empty list is lower anyway.
  return comparar_identificadores(a.build, b.build, true);
}

// Every leading lowercase 'v' is removed: "vv1.0.0" gives "1.0.0", while "V1.0.0" is left
// unchanged.
std::string_view sem_prefixo_v(std::string_view texto) {
  while (!texto.empty() && texto.front() == 'v') texto.remove_prefix(1);
  return texto;
}

}  // namespace qv
