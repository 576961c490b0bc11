#pragma once

// The engine's HTTP/1.1 client over libcurl.
//
// A `Cliente` is one connection pool (connections, name lookups and TLS sessions) shared by
// every request made through it, from any number of threads at once. Copies of a `Cliente`
// share the same pool; the pool, with its idle connections, closes when the last copy goes.
//
//   auto cliente = qv::http::Cliente::construir({.agente_usuario = "QuorvalineLauncher/1.0.3"});
//   if (!cliente) return std::unexpected(cliente.error().texto());
//   auto r = cliente->get({.url = url,
//                          .ao_receber_cabeca = [&](const qv::http::Cabeca& c) { return c.sucesso(); },
//                          .ao_receber_pedaco = [&](std::string_view p) { corpo += p; return true; }});
//
// `get` blocks its thread until the transfer ends; both callbacks run on that thread.
// The client follows up to 10 redirects itself, each as soon as its head is in (its body, cut
// short, stalled or of any length, is not waited for) and on a connection other than the
// redirect's, which is closed; it refuses one from https to http. It sends "Accept: */*" unless
// told otherwise, never asks for or decodes a compressed body, and takes proxies from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy, in lower or upper case).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::http {

using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

// The kind of a failure; its text is the first part of the client's error text.
enum class TipoErro {
  construcao,        // "builder error": the URL cannot be parsed, or the client cannot be built
  envio,             // "error sending request": no response head (connection, name, TLS, limits),
                     // or one that cannot be read (among them a Content-Length past 63 bits, or
                     // Content-Length values that differ)
  redirecionamento,  // "error following redirect": too many redirects, or one that cannot be followed
                     // (a Location that is not an http(s) URL, or one from https to http)
  corpo,             // "request or response body error": the request body cannot be sent
  decodificacao,     // "error decoding response body": the body breaks off or stalls
  excesso,           // "response body too large": the body passed Pedido::limite_corpo
};

struct Erro {
  TipoErro tipo = TipoErro::envio;
  std::string url{};      // the failing URL; empty when none is known (body errors, building)
  std::string detalhe{};  // libcurl's own words, for diagnostics; not part of texto()
  // The whole-request limit (Opcoes::limite_total) ended the request, by libcurl's own clock.
  bool limite_total_esgotado = false;

  // "error sending request for url (http://host/x)", or the kind alone when no URL is known.
  std::string texto() const;
  // True when the failure came before a response head arrived.
  bool antes_da_cabeca() const {
    return tipo != TipoErro::corpo && tipo != TipoErro::decodificacao && tipo != TipoErro::excesso;
  }
};

// The kind's text alone, e.g. "builder error".
std::string_view texto_tipo(TipoErro tipo);

// The standard reason phrase of a status code ("Not Found"), or "<unknown status code>".
std::string_view frase_status(long status);
// The code, a space and its reason phrase: "404 Not Found", "599 <unknown status code>".
std::string status_com_frase(long status);

// The head of the final response (redirects already followed).
struct Cabeca {
  long status = 0;
  Cabecalhos cabecalhos{};  // in arrival order; a head over 256 KiB fails the request
  // The body's length as libcurl reads it from Content-Length and frames the body by; none for
  // a body sent in chunks or up to the connection's close. The one reading of that header.
  std::optional<std::uint64_t> comprimento{};

  bool sucesso() const { return status >= 200 && status <= 299; }
  // The first header of this name (case-insensitive), its value without surrounding blanks.
  std::optional<std::string> cabecalho(std::string_view nome) const;
};

struct Opcoes {
  // Sent as User-Agent on every request; none when unset.
  std::optional<std::string> agente_usuario{};
  // Establishing a connection (name lookup, TCP, TLS). Unset: libcurl's default.
  std::optional<std::chrono::milliseconds> limite_conexao{};
  // No data for this long, from sending the request to the response head and then between
  // two pieces of the body. Unset: no limit.
  std::optional<std::chrono::milliseconds> limite_leitura{};
  // The whole request, redirects and body included. Unset: no limit.
  std::optional<std::chrono::milliseconds> limite_total{};
  // The certificates (PEM) that alone are trusted for https, for tests against a server with
  // one made on the spot. Unset: the system's authorities.
  std::optional<std::string> autoridades_tls{};
};

struct Pedido {
  std::string url{};
  // Extra request headers; one named like a default ("Accept", "User-Agent") replaces it.
  Cabecalhos cabecalhos{};
  // Called once with the final head. Returning false ends the request successfully without
  // reading the body (Resultado::completo is then false). Unset: the body is read.
  std::function<bool(const Cabeca&)> ao_receber_cabeca{};
  // Called with every piece of the body, in order. Returning false stops the transfer; the
  // request then ends successfully with Resultado::completo false. Unset: the body is dropped.
  std::function<bool(std::string_view)> ao_receber_pedaco{};
  // The most body bytes the caller takes. A longer body, whether Cabeca::comprimento says so
  // (checked after ao_receber_cabeca accepted the head) or as it arrives, ends the request
  // with a TipoErro::excesso error; the piece that passes the bound is not delivered.
  // Unset: no bound.
  std::optional<std::uint64_t> limite_corpo{};
};

struct Resultado {
  Cabeca cabeca{};
  bool completo = true;  // false when a callback stopped the transfer
};

class Cliente {
 public:
  // Fails with a builder error when libcurl cannot be set up or a proxy variable is not a URL.
  static std::expected<Cliente, Erro> construir(const Opcoes& opcoes);

  // A GET request. Blocks until the transfer ends. An exception thrown by a callback stops the
  // transfer and is rethrown here.
  std::expected<Resultado, Erro> get(const Pedido& pedido) const;

  struct Pool;

 private:
  explicit Cliente(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<Pool> pool_;
};

}  // namespace qv::http
