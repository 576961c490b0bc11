#pragma once

// A strict, pull-style JSON reader (RFC 8259, UTF-8) that reads records straight from the
// bytes in one pass, with no document tree.
//
// Every error is the finished text "<message> at line L column C": L and C are counted from
// 1 (C in bytes) and point at the byte where reading stopped; C is 0 only when reading
// stopped at the start of a line, e.g. at the end of a document ending in a line feed.
//
// Using it: each value reader first skips white space (space, tab, line feed, carriage
// return; a byte-order mark is not white space) and, right after `proxima_chave`, the ":".
// A value of the wrong kind gives "invalid type: <found>, expected <esperado>", where <found>
// describes the value ("null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map").
//
//   Leitor leitor(bytes);
//   leitor.abrir_objeto("a map");                 // '{'
//   for (;;) {
//     auto chave = leitor.proxima_chave();        // error, nullopt at '}', or the key
//     ...                                         // then one value reader, or pular()
//   }
//   leitor.fechar_objeto();                       // '}'
//   leitor.fim();                                 // only white space may follow
//
// Every call returns a Resultado to check. For records with named fields, `ler_registro`
// does all of this (object and array forms, unknown keys skipped, duplicate and missing
// fields, lengths) over a table of fields built with the `campo_*` helpers; `ler_mapa`
// reads an object as a map.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::json {

template <class T>
using Resultado = std::expected<T, std::string>;

enum class Forma { objeto, lista };

// The kind of the next value, judged by its first byte.
enum class Tipo { objeto, lista, texto, numero, booleano, nulo, invalido, fim };

class Leitor {
 public:
  explicit Leitor(std::string_view bytes) : bytes_(bytes) {}

  // The kind of the next value, without consuming it (`fim` at the end of the bytes).
  Resultado<Tipo> proximo_tipo();

  // '{' or '[' opens a record; anything else is "invalid type: ..., expected <esperado>".
  Resultado<Forma> abrir_registro(std::string_view esperado);
  // '{' only (esperado is e.g. "a map").
  Resultado<void> abrir_objeto(std::string_view esperado);
  // '[' only.
  Resultado<void> abrir_lista(std::string_view esperado);

  // Inside an object: the next key (escapes resolved), or nullopt at the closing '}', which
  // is left for `fechar_objeto`. Handles the "," between members and the "trailing comma".
  Resultado<std::optional<std::string>> proxima_chave();
  // The same, as a view that holds until the reader's next call.
  Resultado<std::optional<std::string_view>> proxima_chave_vista();
  // Consumes the closing '}'.
  Resultado<void> fechar_objeto();

  // Inside an array: true when another element follows, false at the closing ']', which is
  // left for `fechar_lista`.
  Resultado<bool> proximo_elemento();
  // Consumes the closing ']'; an element still present is "trailing characters".
  Resultado<void> fechar_lista();

  Resultado<std::string> ler_texto(std::string_view esperado = "a string");
  // The same, as a view that holds until the reader's next call.
  Resultado<std::string_view> ler_texto_vista(std::string_view esperado = "a string");
  // A non-negative integer without fraction or exponent that fits in 64 bits.
  Resultado<std::uint64_t> ler_u64(std::string_view esperado = "u64");
  // A number of any form, as its bytes; one beyond the floating-point range is refused.
  Resultado<std::string_view> ler_numero_vista(std::string_view esperado = "a number");
  Resultado<bool> ler_booleano(std::string_view esperado = "a boolean");
  // Consumes a null and gives true; gives false, consuming nothing, before any other value.
  Resultado<bool> ler_nulo();
  // Passes over one value of any kind and nesting depth (iteratively) and gives its bytes.
  Resultado<std::string_view> pular();

  // After the top-level value: only white space may follow ("trailing characters").
  Resultado<void> fim();

  // "<mensagem> at line L column C" for the current position (after what was consumed).
  std::string erro(std::string_view mensagem) const;
  // The record-level forms, at the current position.
  std::string erro_campo_ausente(std::string_view campo) const;
  std::string erro_campo_duplicado(std::string_view campo) const;
  std::string erro_tamanho(std::size_t encontrado, std::string_view esperado) const;

 private:
  enum class ModoNumero { ler, pular };
  struct Numero;

  Resultado<Forma> abrir(std::string_view esperado, bool objeto, bool lista);
  Resultado<bool> proximo_membro(char fecho);
  std::optional<unsigned char> espiar_apos_espacos();
  Resultado<void> antes_do_valor();
  std::string erro_em(std::size_t posicao, std::string_view mensagem) const;
  std::string erro_espiando(std::string_view mensagem) const;
  std::string erro_tipo(std::string_view esperado);
  Resultado<void> ler_identificador(std::string_view resto);
  Resultado<Numero> ler_numero(ModoNumero modo);
  bool avancar_no_texto();
  Resultado<std::string_view> ler_conteudo(std::string& saida);
  Resultado<void> pular_conteudo_texto();
  Resultado<std::uint32_t> ler_hex4();

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool espera_dois_pontos_ = false;  // set by proxima_chave: the ":" comes before the value
  // One flag per open object or array read through this API (not for skipped values):
  // true until its first member or element was seen.
  std::string primeiro_;
  std::string escapado_;  // the last string read that had escapes, resolved
};

// A floating-point value (finite) as messages show it: the shortest digits that read back to
// the same value, with a decimal point and without an exponent while the value is at least
// 10^menor and below 10^maior, e.g. "100.0" or "0.001"; "1e+20", "1.5e-07" beyond.
std::string descrever_real(double valor, int menor, int maior);

// One named field of a record: `ler` reads its value (the reader stands before it).
struct Campo {
  std::string_view nome;
  bool obrigatorio;
  std::function<Resultado<void>(Leitor&)> ler;
};

// Reads one record in object form (keys in any order, unknown keys skipped, "duplicate
// field", then the first missing required field in field order) or in array form (elements
// in field order; too few required ones give "invalid length N, expected <registro> with
// K elements", an extra element "trailing characters"). `registro` is e.g. "struct Entrada".
Resultado<void> ler_registro(Leitor& leitor, std::string_view registro, std::span<const Campo> campos);

// Value readers for the field helpers below.
inline Resultado<std::string> ler_texto(Leitor& leitor) { return leitor.ler_texto(); }
inline Resultado<std::uint64_t> ler_u64(Leitor& leitor) { return leitor.ler_u64(); }

// Fields that read a string, an unsigned 64-bit number or a boolean into `destino`.
Campo campo_texto(std::string_view nome, bool obrigatorio, std::string& destino);
Campo campo_u64(std::string_view nome, bool obrigatorio, std::uint64_t& destino);
Campo campo_booleano(std::string_view nome, bool obrigatorio, bool& destino);

// A field whose value `ler(leitor) -> Resultado<T>` reads; it is moved into `destino`.
template <class T, class Ler>
Campo campo(std::string_view nome, bool obrigatorio, T& destino, Ler ler) {
  return {nome, obrigatorio, [&destino, ler](Leitor& leitor) -> Resultado<void> {
            auto valor = ler(leitor);
            if (!valor) return std::unexpected(std::move(valor.error()));
            destino = std::move(*valor);
            return {};
          }};
}

// A field that may be left out or be null (which empties `destino`); any other value is read
// by `ler`.
template <class T, class Ler>
Campo campo_opcional(std::string_view nome, std::optional<T>& destino, Ler ler) {
  return {nome, false, [&destino, ler](Leitor& leitor) -> Resultado<void> {
            auto nulo = leitor.ler_nulo();
            if (!nulo) return std::unexpected(std::move(nulo.error()));
            if (*nulo) {
              destino.reset();
              return {};
            }
            auto valor = ler(leitor);
            if (!valor) return std::unexpected(std::move(valor.error()));
            destino = std::move(*valor);
            return {};
          }};
}

// An object read as a map (`esperado` names it in a type error, e.g. "a map"): every key
// with its value read by `ler_valor(leitor) -> Resultado<Valor>`; a repeated key replaces
// the earlier value.
template <class Valor, class LerValor>
Resultado<std::map<std::string, Valor>> ler_mapa(Leitor& leitor, std::string_view esperado,
                                                 LerValor&& ler_valor) {
  std::map<std::string, Valor> mapa;
  if (auto r = leitor.abrir_objeto(esperado); !r) return std::unexpected(r.error());
  for (;;) {
    auto chave = leitor.proxima_chave();
    if (!chave) return std::unexpected(chave.error());
    if (!*chave) break;
    Resultado<Valor> valor = ler_valor(leitor);
    if (!valor) return std::unexpected(valor.error());
    // Keys mostly come in order: the hint makes each insertion constant time then.
    mapa.insert_or_assign(mapa.end(), std::move(**chave), std::move(*valor));
  }
  if (auto r = leitor.fechar_objeto(); !r) return std::unexpected(r.error());
  return mapa;
}

// A field holding an object read by `ler_mapa` (named "a map" in a type error).
template <class Valor, class LerValor>
Campo campo_mapa(std::string_view nome, bool obrigatorio, std::map<std::string, Valor>& destino,
                 LerValor ler_valor) {
  return campo(nome, obrigatorio, destino,
               [ler_valor](Leitor& leitor) { return ler_mapa<Valor>(leitor, "a map", ler_valor); });
}

}  // namespace qv::json
