/*
 * A pull-style JSON reader over one input view: callers ask for the kind of value they expect, and
 * Leitor advances `pos_`, checking syntax as it goes and giving errors with a line and column.
 * Reading a key sets `espera_dois_pontos_`, so the next value read consumes the ':' first;
 * `primeiro_` holds one flag per open container to tell the first member from later ones that need
 * a comma. Strings without escapes come back as views of the input, escaped ones as views of the
 * reused `escapado_` buffer. ler_registro drives all this from tables of Campo.
 */
#include "patcher/json/leitor.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "patcher/base/utf8.hpp"

namespace qv::json {

namespace {

// Messages for input that ends early; each names what was being parsed at that point.
constexpr std::string_view EOF_VALOR = "EOF while parsing a value";
constexpr std::string_view EOF_LISTA = "EOF while parsing a list";
constexpr std::string_view EOF_OBJETO = "EOF while parsing an object";
constexpr std::string_view EOF_TEXTO = "EOF while parsing a string";
constexpr std::string_view NUMERO_INVALIDO = "invalid number";

// JSON white space only: form feed and vertical tab are not skipped and end up as unexpected
// bytes.
bool espaco(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digito(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit; ler_hex4 folds that in as zero and reports it only
// after all four bytes.
int valor_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard UTF-8 encoding by range, e.g. U+00E9 gives 0xC3 0xA9. ler_conteudo passes at most
// U+10FFFF and never a single surrogate, so the output is well formed.
void anexar_utf8(std::string& saida, std::uint32_t cp) {
  if (cp < 0x80) {
    saida += static_cast<char>(cp);
  } else if (cp < 0x800) {
    saida += static_cast<char>(0xC0 | (cp >> 6));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    saida += static_cast<char>(0xE0 | (cp >> 12));
    saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (cp >> 18));
    saida += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A string as the messages quote it: between quotation marks, with \t \r \n \" \\ \0 and
// \u{..} for the other control characters.
std::string citar(std::string_view t) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string saida = "\"";
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t inicio = i;
    const std::uint32_t cp = *decodificar_utf8(t, i);  // the reader only quotes valid UTF-8
    switch (cp) {
      case '\t':
        saida += "\\t";
        break;
      case '\r':
        saida += "\\r";
        break;
      case '\n':
        saida += "\\n";
        break;
      case '"':
        saida += "\\\"";
        break;
      case '\\':
        saida += "\\\\";
        break;
      case 0:
        saida += "\\0";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          saida += "\\u{";
          if (cp >= 0x10) saida += HEX[cp >> 4];
          saida += HEX[cp & 0xF];
          saida += '}';
        } else {
          saida.append(t.substr(inicio, i - inicio));
        }
    }
  }
  saida += '"';
  return saida;
}

// strtod in the "C" locale: the process locale (which GTK sets from the environment) may
// use a decimal comma.
double ler_double(const std::string& texto) {
  // Made once on first use and kept for the process; passing it explicitly makes the parse
  // independent of whatever setlocale has done.
  static const locale_t LOCALE_C = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(texto.c_str(), nullptr, LOCALE_C);
}

}  // namespace

// A number in the narrowest kind that holds it: non-negative integers as `sem_sinal`, negative
// ones as `com_sinal`, the rest as `real`. Only the field named by `tipo` is meaningful.
struct Leitor::Numero {
  enum class Tipo { sem_sinal, com_sinal, real } tipo;
  std::uint64_t sem_sinal = 0;
  std::int64_t com_sinal = 0;
  double real = 0;

  // Text for type and value errors, e.g. "integer `-5`". Reals get descrever_real with bounds no
  // exponent reaches, so they are always positional: 1e3 gives `1000.0`.
  std::string descrever() const {
    switch (tipo) {
      case Tipo::sem_sinal:
        return "integer `" + std::to_string(sem_sinal) + "`";
      case Tipo::com_sinal:
        return "integer `" + std::to_string(com_sinal) + "`";
      case Tipo::real:
        break;
    }
    constexpr int SEM_LIMITE = std::numeric_limits<int>::max();
    return "floating point `" + descrever_real(real, -SEM_LIMITE, SEM_LIMITE) + "`";
  }
};

// Works from the shortest round-trip digits: positional when the decimal point's place n lies in
// (menor, maior], scientific otherwise. E.g. 1234.5 gives digits "12345", exponent 3, n = 4:
// `1234.5`; 0.001 gives n = -2: `0.001`; 1e20 with maior 16 gives `1e+20`.
std::string descrever_real(double valor, int menor, int maior) {
  char buffer[64];
  const auto [fim, erro] =
      std::to_chars(buffer, buffer + sizeof buffer, valor, std::chars_format::scientific);
  if (erro != std::errc{}) return "?";
  const std::string_view cientifico(buffer, static_cast<std::size_t>(fim - buffer));  // -d.ddde+XX
  const std::size_t e = cientifico.find('e');
  std::string_view mantissa = cientifico.substr(0, e);
  const bool negativo = mantissa.front() == '-';
  if (negativo) mantissa.remove_prefix(1);
  std::string digitos;
  for (char c : mantissa) {
    if (c != '.') digitos += c;
  }
  int expoente = 0;
  std::string_view exp = cientifico.substr(e + 1);
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), expoente);

  const auto k = static_cast<long>(digitos.size());
  const long n = static_cast<long>(expoente) + 1;  // the decimal point's place after the first digit
  std::string texto = negativo ? "-" : "";
  // All digits sit before the point: pad with zeros and add ".0" to show it is a real, e.g. digits
  // "1" with n = 4 give `1000.0`.
  if (k <= n && n <= maior) {
    texto += digitos + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
  } else if (0 < n && n <= maior) {
    texto +=
        digitos.substr(0, static_cast<std::size_t>(n)) + "." + digitos.substr(static_cast<std::size_t>(n));
  } else if (menor < n && n <= 0) {
    texto += "0." + std::string(static_cast<std::size_t>(-n), '0') + digitos;
  } else {
    texto += digitos.substr(0, 1);
    if (k > 1) texto += "." + digitos.substr(1);
    texto += expoente < 0 ? "e-" : "e+";
    // The exponent has at least two digits, as to_chars writes it: 1e5 in this branch gives
    // `1e+05`.
    if (expoente > -10 && expoente < 10) texto += '0';
    texto += std::to_string(expoente < 0 ? -expoente : expoente);
  }
  return texto;
}

std::string Leitor::erro_em(std::size_t posicao, std::string_view mensagem) const {
  const std::string_view antes = bytes_.substr(0, posicao);
  const std::size_t ultima = antes.rfind('\n');
  const std::size_t inicio_linha = ultima == std::string_view::npos ? 0 : ultima + 1;
  const auto linha = 1 + std::count(antes.begin(), antes.begin() + inicio_linha, '\n');
  return std::string(mensagem) + " at line " + std::to_string(linha) + " column " +
         std::to_string(posicao - inicio_linha);
}

std::string Leitor::erro(std::string_view mensagem) const { return erro_em(pos_, mensagem); }

// For a byte that was looked at but not consumed: the position includes it.
std::string Leitor::erro_espiando(std::string_view mensagem) const {
  // Clamped so a peek at the end of input never points past the last byte.
  return erro_em(std::min(pos_ + 1, bytes_.size()), mensagem);
}

std::string Leitor::erro_campo_ausente(std::string_view campo) const {
  return erro("missing field `" + std::string(campo) + "`");
}

std::string Leitor::erro_campo_duplicado(std::string_view campo) const {
  return erro("duplicate field `" + std::string(campo) + "`");
}

std::string Leitor::erro_tamanho(std::size_t encontrado, std::string_view esperado) const {
  return erro("invalid length " + std::to_string(encontrado) + ", expected " + std::string(esperado));
}

// Skips white space and looks at the next byte without consuming it; nullopt means end of input.
// Every value reader starts here.
std::optional<unsigned char> Leitor::espiar_apos_espacos() {
  while (pos_ < bytes_.size() && espaco(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  if (pos_ == bytes_.size()) return std::nullopt;
  return static_cast<unsigned char>(bytes_[pos_]);
}

// A value right after an object key must be preceded by ':'. Each value reader calls this first,
// so a key and its value can be read by separate calls.
Resultado<void> Leitor::antes_do_valor() {
  if (!espera_dois_pontos_) return {};
  const auto c = espiar_apos_espacos();
  if (!c) return std::unexpected(erro_espiando(EOF_OBJETO));
  if (*c != ':') return std::unexpected(erro_espiando("expected `:`"));
  ++pos_;
  espera_dois_pontos_ = false;
  return {};
}

// Classifies the next value from its first byte only, consuming nothing but a pending ':' and
// white space. A 't' that does not spell true is still `booleano`; the later read reports it. End
// of input gives `fim`.
Resultado<Tipo> Leitor::proximo_tipo() {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  const auto c = espiar_apos_espacos();
  if (!c) return Tipo::fim;
  switch (*c) {
    case '{':
      return Tipo::objeto;
    case '[':
      return Tipo::lista;
    case '"':
      return Tipo::texto;
    case 't':
    case 'f':
      return Tipo::booleano;
    case 'n':
      return Tipo::nulo;
    default:
      return *c == '-' || digito(*c) ? Tipo::numero : Tipo::invalido;
  }
}

// The value found where another kind was expected, consumed as far as needed to describe
// it; errors met on the way win.
std::string Leitor::erro_tipo(std::string_view esperado) {
  std::string encontrado;
  // A byte 0 stands for end of input and falls through to "expected value".
  const unsigned char c = pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : 0;
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      ++pos_;
      // The literal must be complete: a mismatch or early end is reported instead of the type
      // error.
      const std::string_view resto = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
      if (auto r = ler_identificador(resto); !r) return r.error();
      encontrado = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '"': {
      ++pos_;
      // The whole string is read so it can be quoted, e.g. "invalid type: string \"abc\", expected
      // a boolean".
      auto texto = ler_conteudo(escapado_);
      if (!texto) return texto.error();
      encontrado = "string " + citar(*texto);
      break;
    }
    // Containers are not consumed: naming their kind is enough for the message.
    case '[':
      encontrado = "sequence";
      break;
    case '{':
      encontrado = "map";
      break;
    default: {
      if (c != '-' && !digito(c)) return erro_espiando("expected value");
      auto numero = ler_numero(ModoNumero::ler);
      if (!numero) return numero.error();
      encontrado = numero->descrever();
    }
  }
  // The position is after whatever was consumed, e.g. past the closing quotation mark of a string.
  return erro("invalid type: " + encontrado + ", expected " + std::string(esperado));
}

// Matches the rest of a literal after its first byte, consuming up to and including the first
// mismatch.
Resultado<void> Leitor::ler_identificador(std::string_view resto) {
  for (char esperado : resto) {
    if (pos_ == bytes_.size()) return std::unexpected(erro(EOF_VALOR));
    if (bytes_[pos_++] != esperado) return std::unexpected(erro("expected ident"));
  }
  return {};
}

// One number from its first byte ('-' or a digit). Skipping reports an end of input inside
// the number as "invalid number", reading as "EOF while parsing a value".
Resultado<Leitor::Numero> Leitor::ler_numero(ModoNumero modo) {
  // In `pular` mode only the syntax is checked; in `ler` mode the text is also converted.
  const bool lendo = modo == ModoNumero::ler;
  const std::size_t inicio = pos_;
  // Callers have already seen '-' or a digit at `pos_`, so this index is in range.
  const bool negativo = bytes_[pos_] == '-';
  if (negativo) ++pos_;
  auto espiar = [&]() -> unsigned char {
    return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : 0;
  };

  if (pos_ == bytes_.size()) return std::unexpected(erro(lendo ? EOF_VALOR : NUMERO_INVALIDO));
  const auto primeiro = static_cast<unsigned char>(bytes_[pos_++]);
  // A leading zero may not be followed by another digit: "01" fails, "0.5" and "0e1" pass.
  if (primeiro == '0') {
    if (digito(espiar())) return std::unexpected(erro_espiando(NUMERO_INVALIDO));
  } else if (digito(primeiro)) {
    while (digito(espiar())) ++pos_;
  } else {
    return std::unexpected(erro(NUMERO_INVALIDO));
  }
  const std::size_t fim_inteiro = pos_;
  bool fracao = false, expoente = false;
  if (espiar() == '.') {
    ++pos_;
    fracao = true;
    const std::size_t antes = pos_;
    while (digito(espiar())) ++pos_;
    if (pos_ == antes) {
      // A '.' needs at least one digit after it: "1.x" fails as an invalid number, and "1." at end
      // of input as EOF when reading.
      return std::unexpected(erro_espiando(lendo && pos_ == bytes_.size() ? EOF_VALOR : NUMERO_INVALIDO));
    }
  }
  if (espiar() == 'e' || espiar() == 'E') {
    ++pos_;
    expoente = true;
    if (espiar() == '+' || espiar() == '-') ++pos_;
    if (pos_ == bytes_.size()) return std::unexpected(erro(lendo ? EOF_VALOR : NUMERO_INVALIDO));
    // An exponent needs at least one digit after its optional sign: "1e+" and "1ex" fail.
    if (!digito(static_cast<unsigned char>(bytes_[pos_++]))) return std::unexpected(erro(NUMERO_INVALIDO));
    while (digito(espiar())) ++pos_;
  }
  // Skipping returns as soon as the syntax is known to be good; the numeric fields stay zero.
  if (!lendo) return Numero{Numero::Tipo::sem_sinal};

  const std::string_view texto = bytes_.substr(inicio, pos_ - inicio);
  // Plain integers first try the exact 64-bit path. With only digits between the bounds,
  // from_chars fails only on overflow, e.g. 18446744073709551616, which then goes to strtod as a
  // real.
  if (!fracao && !expoente) {
    std::uint64_t magnitude = 0;
    const char* comeco = bytes_.data() + inicio + (negativo ? 1 : 0);
    const auto [p, ec] = std::from_chars(comeco, bytes_.data() + fim_inteiro, magnitude);
    if (ec == std::errc{}) {
      if (!negativo) return Numero{Numero::Tipo::sem_sinal, magnitude};
      // -0 and magnitudes beyond the signed range are read as floating point.
      constexpr auto LIMITE = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      // The limit is 2^63, so -9223372036854775808 still fits. `0 - magnitude` wraps in unsigned
      // arithmetic and the cast gives the negative value: for "-5", 2^64 − 5 becomes -5.
      if (magnitude != 0 && magnitude <= LIMITE) {
        return Numero{Numero::Tipo::com_sinal, 0, static_cast<std::int64_t>(0 - magnitude)};
      }
    }
  }
  // Correctly rounded; only infinity (a number beyond the double range) is refused.
  const double real = ler_double(std::string(texto));
  if (std::isinf(real)) return std::unexpected(erro("number out of range"));
  return Numero{Numero::Tipo::real, 0, 0, real};
}

Resultado<std::uint32_t> Leitor::ler_hex4() {
  // Fewer than four bytes left: the position moves to the end so the EOF error points there.
  if (bytes_.size() - pos_ < 4) {
    pos_ = bytes_.size();
    return std::unexpected(erro(EOF_TEXTO));
  }
  std::uint32_t valor = 0;
  bool valido = true;
  for (int k = 0; k < 4; ++k) {
    const int h = valor_hex(static_cast<unsigned char>(bytes_[pos_ + k]));
    valido = valido && h >= 0;
    // All four bytes are consumed even when one is not hex, so the error position is after them.
    valor = (valor << 4) | static_cast<std::uint32_t>(std::max(h, 0));
  }
  pos_ += 4;
  if (!valido) return std::unexpected(erro("invalid escape"));
  return valor;
}

// Inside a string: up to the next quotation mark, backslash or control character. Gives
// whether a byte from 0x80 up was passed: only such bytes can make the text invalid UTF-8.
bool Leitor::avancar_no_texto() {
  constexpr std::uint64_t UNS = 0x0101010101010101;
  constexpr std::uint64_t ALTOS = 0x8080808080808080;
  // A lane of `v` is zero exactly when some lane of the result has its high bit set, the
  // lowest such lane among them; the same trick finds a lane below 0x20.
  const auto algum_zero = [](std::uint64_t v) { return (v - UNS) & ~v & ALTOS; };
  // OR of every byte passed over; its high bits tell whether any byte was 0x80 or above.
  std::uint64_t vistos = 0;
  // Eight bytes at a time while none of them ends the run: paths and hashes are long.
  while (bytes_.size() - pos_ >= sizeof(std::uint64_t)) {
    std::uint64_t b;
    std::memcpy(&b, bytes_.data() + pos_, sizeof b);
    // A set bit means the word holds a quotation mark, a backslash or a byte below 0x20; borrows
    // can only add bits above a real hit, so the test is exact. The byte loop below then finds
    // which byte.
    const std::uint64_t para =
        algum_zero(b ^ (UNS * '"')) | algum_zero(b ^ (UNS * '\\')) | ((b - UNS * 0x20) & ~b & ALTOS);
    if (para != 0) break;
    // Only whole words with no stop byte are passed here; the rest is scanned one byte at a time.
    vistos |= b;
    pos_ += sizeof b;
  }
  while (pos_ < bytes_.size()) {
    const auto c = static_cast<unsigned char>(bytes_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    vistos |= c;
    ++pos_;
  }
  // True when some passed byte had its high bit set; ler_conteudo ORs this over every run of one
  // string.
  return (vistos & ALTOS) != 0;
}

// After the opening quotation mark: the string's content with its escapes resolved, as a view
// of the input when it has no escape (most have none) and of `saida` otherwise.
Resultado<std::string_view> Leitor::ler_conteudo(std::string& saida) {
  // Cleared even when the result turns out to be a view of the input.
  saida.clear();
  std::size_t inicio = pos_;
  // Escapes always add well-formed UTF-8, so only text with raw bytes from 0x80 up is checked.
  bool alto = false;
  // `escapado` becomes true after the first escape has been handled; from then on the text is
  // assembled in `saida`.
  for (bool escapado = false;; escapado = true) {
    alto |= avancar_no_texto();
    if (pos_ == bytes_.size()) return std::unexpected(erro(EOF_TEXTO));
    const char c = bytes_[pos_];
    // The plain run since the opening quotation mark or the last escape.
    const std::string_view trecho = bytes_.substr(inicio, pos_ - inicio);
    ++pos_;
    if (c == '"') {
      std::string_view texto = trecho;
      // The std::string& that append returns converts to a view of the whole buffer.
      if (escapado) texto = saida.append(trecho);
      // Checked once on the final text, bytes produced by escapes included; text made only of
      // ASCII and escapes skips the check.
      if (alto && !utf8_valido(texto)) return std::unexpected(erro("invalid unicode code point"));
      return texto;
    }
    saida.append(trecho);
    // The stop byte was neither a quotation mark nor a backslash, so it is a control character.
    if (c != '\\')
      return std::unexpected(erro("control character (\\u0000-\\u001F) found while parsing a string"));

    if (pos_ == bytes_.size()) return std::unexpected(erro(EOF_TEXTO));
    switch (bytes_[pos_++]) {
      case '"':
        saida += '"';
        break;
      case '\\':
        saida += '\\';
        break;
      case '/':
        saida += '/';
        break;
      case 'b':
        saida += '\b';
        break;
      case 'f':
        saida += '\f';
        break;
      case 'n':
        saida += '\n';
        break;
      case 'r':
        saida += '\r';
        break;
      case 't':
        saida += '\t';
        break;
      case 'u': {
        auto n = ler_hex4();
        if (!n) return std::unexpected(n.error());
        std::uint32_t cp = *n;
        // A low surrogate (DC00–DFFF) cannot start a character.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return std::unexpected(erro("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (char esperado : {'\\', 'u'}) {
            if (pos_ == bytes_.size()) return std::unexpected(erro(EOF_TEXTO));
            if (bytes_[pos_++] != esperado) return std::unexpected(erro("unexpected end of hex escape"));
          }
          auto n2 = ler_hex4();
          if (!n2) return std::unexpected(n2.error());
          if (*n2 < 0xDC00 || *n2 > 0xDFFF)
            return std::unexpected(erro("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*n2 - 0xDC00);
        }
        anexar_utf8(saida, cp);
        break;
      }
      default:
        return std::unexpected(erro("invalid escape"));
    }
    // The next plain run starts after the escape just handled.
    inicio = pos_;
  }
}

// After the opening quotation mark: passes over the string, keeping nothing.
Resultado<void> Leitor::pular_conteudo_texto() {
  for (;;) {
    avancar_no_texto();
    if (pos_ == bytes_.size()) return std::unexpected(erro(EOF_TEXTO));
    const char c = bytes_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\')
      return std::unexpected(erro("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    if (pos_ == bytes_.size()) return std::unexpected(erro(EOF_TEXTO));
    switch (bytes_[pos_++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u':
        if (auto n = ler_hex4(); !n) return std::unexpected(n.error());
        break;
      default:
        return std::unexpected(erro("invalid escape"));
    }
  }
}

// Accepts '{' when `objeto` is set and '[' when `lista` is; anything else gets a type error naming
// `esperado`. Pushes '1' onto `primeiro_` so the first member needs no comma; fechar_objeto and
// fechar_lista pop it.
Resultado<Forma> Leitor::abrir(std::string_view esperado, bool objeto, bool lista) {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  const auto c = espiar_apos_espacos();
  if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
  if (!(objeto && *c == '{') && !(lista && *c == '[')) return std::unexpected(erro_tipo(esperado));
  ++pos_;
  primeiro_.push_back('1');
  return *c == '{' ? Forma::objeto : Forma::lista;
}

// Records may be written as an object or as an array of values in field order; ler_registro
// handles both.
Resultado<Forma> Leitor::abrir_registro(std::string_view esperado) { return abrir(esperado, true, true); }

Resultado<void> Leitor::abrir_objeto(std::string_view esperado) {
  if (auto r = abrir(esperado, true, false); !r) return std::unexpected(r.error());
  return {};
}

Resultado<void> Leitor::abrir_lista(std::string_view esperado) {
  if (auto r = abrir(esperado, false, true); !r) return std::unexpected(r.error());
  return {};
}

// Inside an object or array closed by `fecho`: false at the closing bracket (left in
// place), true when a member follows, past its "," and white space.
Resultado<bool> Leitor::proximo_membro(char fecho) {
  const bool objeto = fecho == '}';
  auto c = espiar_apos_espacos();
  // The flag of the innermost open container: '1' until its first member has been passed.
  const bool primeiro = !primeiro_.empty() && primeiro_.back() == '1';
  // A closing bracket ends the container and is left for fechar_objeto or fechar_lista to consume,
  // so "[]" and "{}" are empty.
  if (c == fecho) return false;
  if (!c) return std::unexpected(erro_espiando(objeto ? EOF_OBJETO : EOF_LISTA));
  // Before the first member no comma is expected; after it one is required, so "[1 2]" fails with
  // "expected `,` or `]`".
  if (*c == ',' && !primeiro) {
    ++pos_;
    c = espiar_apos_espacos();
  } else if (primeiro) {
    primeiro_.back() = '0';
  } else {
    return std::unexpected(erro_espiando(objeto ? "expected `,` or `}`" : "expected `,` or `]`"));
  }
  if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
  // A closing bracket right after a comma, as in "[1,]", is a trailing comma.
  if (*c == fecho) return std::unexpected(erro_espiando("trailing comma"));
  return true;
}

Resultado<std::optional<std::string_view>> Leitor::proxima_chave_vista() {
  auto ha = proximo_membro('}');
  if (!ha) return std::unexpected(ha.error());
  if (!*ha) return std::nullopt;
  // proximo_membro left `pos_` on the next non-space byte, so it can be tested directly.
  if (bytes_[pos_] != '"') return std::unexpected(erro_espiando("key must be a string"));
  ++pos_;
  auto chave = ler_conteudo(escapado_);
  if (!chave) return std::unexpected(chave.error());
  // The next value read consumes the ':' through antes_do_valor.
  espera_dois_pontos_ = true;
  return std::optional<std::string_view>(*chave);
}

Resultado<std::optional<std::string>> Leitor::proxima_chave() {
  auto chave = proxima_chave_vista();
  if (!chave) return std::unexpected(chave.error());
  if (!*chave) return std::nullopt;
  // Copies the key so it outlives the next string read, which may overwrite `escapado_`.
  return std::optional<std::string>(std::in_place, **chave);
}

Resultado<void> Leitor::fechar_objeto() {
  const auto c = espiar_apos_espacos();
  // The container's flag is popped first, so it is gone even when closing fails.
  if (!primeiro_.empty()) primeiro_.pop_back();
  if (!c) return std::unexpected(erro_espiando(EOF_OBJETO));
  if (*c == '}') {
    ++pos_;
    return {};
  }
  // A ',' here reports "trailing comma", any other byte "trailing characters".
  return std::unexpected(erro_espiando(*c == ',' ? "trailing comma" : "trailing characters"));
}

Resultado<bool> Leitor::proximo_elemento() { return proximo_membro(']'); }

Resultado<void> Leitor::fechar_lista() {
  const auto c = espiar_apos_espacos();
  if (!primeiro_.empty()) primeiro_.pop_back();
  if (!c) return std::unexpected(erro_espiando(EOF_LISTA));
  if (*c == ']') {
    ++pos_;
    return {};
  }
  // For a ',' the byte after it decides: "trailing comma" when ']' follows, "trailing characters"
  // otherwise.
  if (*c == ',') {
    ++pos_;
    const auto d = espiar_apos_espacos();
    return std::unexpected(erro_espiando(d == ']' ? "trailing comma" : "trailing characters"));
  }
  return std::unexpected(erro_espiando("expected `,` or `]`"));
}

// The view lies in the input or in `escapado_`, so it holds only until the next string is read;
// ler_texto copies it.
Resultado<std::string_view> Leitor::ler_texto_vista(std::string_view esperado) {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  const auto c = espiar_apos_espacos();
  if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
  if (*c != '"') return std::unexpected(erro_tipo(esperado));
  ++pos_;
  return ler_conteudo(escapado_);
}

Resultado<std::string> Leitor::ler_texto(std::string_view esperado) {
  auto texto = ler_texto_vista(esperado);
  if (!texto) return std::unexpected(texto.error());
  return std::string(*texto);
}

Resultado<std::uint64_t> Leitor::ler_u64(std::string_view esperado) {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  const auto c = espiar_apos_espacos();
  if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
  if (*c != '-' && !digito(*c)) return std::unexpected(erro_tipo(esperado));
  // Up to 19 plain digits always fit and are the usual form: read here. Every other form,
  // and every error, is left to the full number reader.
  std::size_t fim = pos_;
  std::uint64_t valor = 0;
  // At most 20 digits are gathered; the fast path takes 1 to 19, which cannot overflow since 10^19
  // − 1 < 2^64.
  while (fim < bytes_.size() && fim - pos_ < 20 && digito(static_cast<unsigned char>(bytes_[fim])))
    valor = valor * 10 + static_cast<std::uint64_t>(bytes_[fim++] - '0');
  const std::size_t n = fim - pos_;
  // End of input counts as a space, so a number at the very end still takes the fast path.
  const auto depois = fim < bytes_.size() ? bytes_[fim] : ' ';
  // Leading zeros, fractions, exponents, 20 or more digits and '-' go to ler_numero, which also
  // produces their errors. "42," is read here; "42.0" becomes a real and fails as "invalid type:
  // floating point `42.0`".
  if (n > 0 && n < 20 && (n == 1 || *c != '0') && depois != '.' && depois != 'e' && depois != 'E' &&
      !digito(static_cast<unsigned char>(depois))) {
    pos_ = fim;
    return valor;
  }
  auto numero = ler_numero(ModoNumero::ler);
  if (!numero) return std::unexpected(numero.error());
  switch (numero->tipo) {
    case Numero::Tipo::sem_sinal:
      return numero->sem_sinal;
    case Numero::Tipo::com_sinal:
      // Negative integers are a value error, e.g. "invalid value: integer `-1`"; "-0" reads as a
      // real and gives a type error with `-0.0`.
      return std::unexpected(
          erro("invalid value: " + numero->descrever() + ", expected " + std::string(esperado)));
    case Numero::Tipo::real:
      break;
  }
  return std::unexpected(
      erro("invalid type: " + numero->descrever() + ", expected " + std::string(esperado)));
}

// Checks the full number syntax and gives its exact source text, leaving conversion to the caller;
// a number beyond the double range still fails.
Resultado<std::string_view> Leitor::ler_numero_vista(std::string_view esperado) {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  const auto c = espiar_apos_espacos();
  if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
  if (*c != '-' && !digito(*c)) return std::unexpected(erro_tipo(esperado));
  const std::size_t inicio = pos_;
  if (auto numero = ler_numero(ModoNumero::ler); !numero) return std::unexpected(numero.error());
  return bytes_.substr(inicio, pos_ - inicio);
}

Resultado<bool> Leitor::ler_booleano(std::string_view esperado) {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  const auto c = espiar_apos_espacos();
  if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
  if (*c != 't' && *c != 'f') return std::unexpected(erro_tipo(esperado));
  ++pos_;
  if (auto r = ler_identificador(*c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
  return *c == 't';
}

// Consumes a null and gives true; for any other value gives false, having consumed only white
// space and a pending ':'.
Resultado<bool> Leitor::ler_nulo() {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  if (espiar_apos_espacos() != 'n') return false;
  ++pos_;
  if (auto r = ler_identificador("ull"); !r) return std::unexpected(r.error());
  return true;
}

// Iterative, so no nesting depth can exhaust the stack: `pilha` holds the brackets of the
// containers still open around the current one (`envolvente`).
Resultado<std::string_view> Leitor::pular() {
  if (auto r = antes_do_valor(); !r) return std::unexpected(r.error());
  // Moves `pos_` to the value's first byte so the returned text starts there, not at white space.
  espiar_apos_espacos();
  const std::size_t inicio = pos_;
  auto pronto = [&] { return bytes_.substr(inicio, pos_ - inicio); };
  std::string pilha;
  std::optional<char> envolvente;
  // Each pass reads one scalar or opens a container, then closes what ends and moves to the next
  // member. For "[1,2]": pass one opens '['; pass two reads 1 and takes the ','; pass three reads
  // 2, closes ']' with `pilha` empty and returns "[1,2]".
  for (;;) {
    const auto c = espiar_apos_espacos();
    if (!c) return std::unexpected(erro_espiando(EOF_VALOR));
    std::optional<char> aberto;
    switch (*c) {
      case 'n':
      case 't':
      case 'f': {
        ++pos_;
        auto r = ler_identificador(*c == 'n' ? "ull" : *c == 't' ? "rue" : "alse");
        if (!r) return std::unexpected(r.error());
        break;
      }
      case '"': {
        ++pos_;
        if (auto r = pular_conteudo_texto(); !r) return std::unexpected(r.error());
        break;
      }
      case '[':
      case '{':
        if (envolvente) pilha += *envolvente;
        envolvente.reset();
        ++pos_;
        aberto = static_cast<char>(*c);
        break;
      default: {
        if (*c != '-' && !digito(*c)) return std::unexpected(erro_espiando("expected value"));
        if (auto r = ler_numero(ModoNumero::pular); !r) return std::unexpected(r.error());
      }
    }

    // `aceita_virgula` is false right after an opening bracket, where the next byte may only close
    // the container or start its first member.
    bool aceita_virgula;
    char quadro;
    if (aberto) {
      aceita_virgula = false, quadro = *aberto;
    } else if (envolvente) {
      aceita_virgula = true, quadro = *envolvente;
      envolvente.reset();
    } else if (!pilha.empty()) {
      aceita_virgula = true, quadro = pilha.back();
      pilha.pop_back();
    } else {
      // A scalar outside any container is the whole value.
      return pronto();
    }

    // Close every container that ends here; stop at a "," or at the first member.
    for (;;) {
      const auto d = espiar_apos_espacos();
      if (!d) return std::unexpected(erro_espiando(quadro == '[' ? EOF_LISTA : EOF_OBJETO));
      if (*d == ',' && aceita_virgula) {
        ++pos_;
        break;
      }
      const bool fecha = (*d == ']' && quadro == '[') || (*d == '}' && quadro == '{');
      if (!fecha) {
        if (aceita_virgula) {
          return std::unexpected(
              erro_espiando(quadro == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        break;
      }
      ++pos_;
      // The outermost container has closed: the value ends here.
      if (pilha.empty()) return pronto();
      quadro = pilha.back();
      pilha.pop_back();
      aceita_virgula = true;
    }

    // In an object each member starts with a key and ':', checked here; the member's value is read
    // by the next pass.
    if (quadro == '{') {
      auto d = espiar_apos_espacos();
      if (!d) return std::unexpected(erro_espiando(EOF_OBJETO));
      if (*d != '"') return std::unexpected(erro_espiando("key must be a string"));
      ++pos_;
      if (auto r = pular_conteudo_texto(); !r) return std::unexpected(r.error());
      d = espiar_apos_espacos();
      if (!d) return std::unexpected(erro_espiando(EOF_OBJETO));
      if (*d != ':') return std::unexpected(erro_espiando("expected `:`"));
      ++pos_;
    }
    // The previous innermost frame goes onto `pilha` and this one becomes current, so the next
    // value knows which bracket encloses it.
    if (envolvente) pilha += *envolvente;
    envolvente = quadro;
  }
}

Resultado<void> Leitor::fim() {
  // Only white space may follow the value last read; anything else is "trailing characters".
  if (espiar_apos_espacos()) return std::unexpected(erro_espiando("trailing characters"));
  return {};
}

Resultado<void> ler_registro(Leitor& leitor, std::string_view registro, std::span<const Campo> campos) {
  auto forma = leitor.abrir_registro(registro);
  if (!forma) return std::unexpected(forma.error());

  // Array form: elements map to fields by position. A missing optional element is accepted, a
  // missing required one fails, e.g. [["u"]] for the updater settings gives "invalid length 1,
  // expected the updater settings with 6 elements"; extra elements fail at fechar_lista.
  if (*forma == Forma::lista) {
    for (std::size_t i = 0; i < campos.size(); ++i) {
      auto ha = leitor.proximo_elemento();
      if (!ha) return std::unexpected(ha.error());
      if (*ha) {
        // A field reader's error is returned as is, with the reader left where it failed.
        if (auto r = campos[i].ler(leitor); !r) return r;
      } else if (campos[i].obrigatorio) {
        (void)leitor.fechar_lista();  // stands at the ']' just seen
        return std::unexpected(leitor.erro_tamanho(
            i, std::string(registro) + " with " + std::to_string(campos.size()) + " elements"));
      }
    }
    return leitor.fechar_lista();
  }

  // Records have a handful of fields; only a longer one costs an allocation per record.
  std::array<bool, 8> poucos{};
  std::unique_ptr<bool[]> muitos;
  bool* vistos = poucos.data();
  if (campos.size() > poucos.size()) {
    muitos = std::make_unique<bool[]>(campos.size());
    vistos = muitos.get();
  }
  for (;;) {
    auto chave = leitor.proxima_chave_vista();
    if (!chave) return std::unexpected(chave.error());
    if (!*chave) break;
    const auto campo =
        std::find_if(campos.begin(), campos.end(), [&](const Campo& c) { return c.nome == **chave; });
    if (campo == campos.end()) {
      // Unknown keys are skipped together with their whole value, however deeply nested.
      if (auto r = leitor.pular(); !r) return std::unexpected(r.error());
      continue;
    }
    const auto i = static_cast<std::size_t>(campo - campos.begin());
    // A repeated known key fails; a repeated unknown key is skipped each time.
    if (vistos[i]) return std::unexpected(leitor.erro_campo_duplicado(campo->nome));
    vistos[i] = true;
    if (auto r = campo->ler(leitor); !r) return r;
  }
  // Missing fields are checked only after the object closed, so the error points past the '}' and
  // names the first missing field in table order.
  if (auto r = leitor.fechar_objeto(); !r) return r;
  for (std::size_t i = 0; i < campos.size(); ++i) {
    if (campos[i].obrigatorio && !vistos[i])
      return std::unexpected(leitor.erro_campo_ausente(campos[i].nome));
  }
  return {};
}

Campo campo_texto(std::string_view nome, bool obrigatorio, std::string& destino) {
  // `destino` is captured by reference and must outlive the Campo; it is assigned only after the
  // string was read without error.
  return {nome, obrigatorio, [&destino](Leitor& leitor) -> Resultado<void> {
            auto texto = leitor.ler_texto_vista();
            if (!texto) return std::unexpected(texto.error());
            destino.assign(*texto);
            return {};
          }};
}

Campo campo_u64(std::string_view nome, bool obrigatorio, std::uint64_t& destino) {
  // Same pattern for an unsigned integer: `destino` changes only when ler_u64 succeeds.
  return {nome, obrigatorio, [&destino](Leitor& leitor) -> Resultado<void> {
            auto numero = leitor.ler_u64();
            if (!numero) return std::unexpected(numero.error());
            destino = *numero;
            return {};
          }};
}

Campo campo_booleano(std::string_view nome, bool obrigatorio, bool& destino) {
  // Same pattern for a boolean: `destino` changes only when ler_booleano succeeds.
  return {nome, obrigatorio, [&destino](Leitor& leitor) -> Resultado<void> {
            auto valor = leitor.ler_booleano();
            if (!valor) return std::unexpected(valor.error());
            destino = *valor;
            return {};
          }};
}

}  // namespace qv::json
