#include "patcher/rede/cliente_http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>

#include "patcher/rede/curl.hpp"

namespace qv::http {
namespace {

using Relogio = std::chrono::steady_clock;

constexpr long MAX_REDIRECIONAMENTOS = 10;
// Idle connections stay in the pool this long.
constexpr long IDADE_MAXIMA_CONEXAO_S = 90;
// A response head (all its header lines) beyond this is refused: no server of ours sends one
// near it, and the headers are kept in memory.
constexpr std::size_t LIMITE_CABECA = 256 * 1024;

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Without HTTP's white space (space, tab, CR, LF) at both ends.
std::string_view aparar_branco_http(std::string_view s) {
  auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return s;
}

// "HTTP/1.1 100 Continue", "HTTP/1.1 103 Early Hints"...
bool eh_cabeca_interina(std::string_view linha_status) {
  const auto espaco = linha_status.find(' ');
  return espaco != std::string_view::npos && linha_status.size() > espaco + 3 &&
         linha_status[espaco + 1] == '1';
}

// Content-Length fields, or the items of one field's list, that differ leave the body's end in
// doubt (RFC 9112, section 6.3): libcurl would frame the body by the last one. Such a head is
// refused like a length that cannot be read; repeats of one value are fine.
bool comprimentos_divergem(const Cabeca& cabeca) {
  std::optional<std::string_view> primeiro;
  for (const auto& [nome, valor] : cabeca.cabecalhos) {
    if (!iguais_sem_caixa(nome, "Content-Length")) continue;
    std::string_view resto = valor;
    for (;;) {
      const auto virgula = resto.find(',');
      const std::string_view item = aparar_branco_http(resto.substr(0, virgula));
      if (!item.empty()) {
        if (!primeiro)
          primeiro = item;
        else if (item != *primeiro)
          return true;
      }
      if (virgula == std::string_view::npos) break;
      resto.remove_prefix(virgula + 1);
    }
  }
  return false;
}

bool eh_https(const std::string& url) { return url.starts_with("https:"); }

bool eh_redirecionamento(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The one translation from libcurl's codes to the client's kinds of failure.
TipoErro traduzir(CURLcode codigo, bool cabeca_recebida) {
  switch (codigo) {
    // The scheme was checked before; a later CURLE_UNSUPPORTED_PROTOCOL is a reply that is not
    // HTTP, so it falls under the default below.
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
      return TipoErro::construcao;
    case CURLE_TOO_MANY_REDIRECTS:
      return TipoErro::redirecionamento;
    // Only a Content-Length past curl_off_t passes the largest size (see configurar): a head
    // that cannot be read.
    case CURLE_FILESIZE_EXCEEDED:
      return TipoErro::envio;
    case CURLE_BAD_CONTENT_ENCODING:
      return TipoErro::decodificacao;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
      return TipoErro::corpo;
    default:
      // Connection, name, TLS, protocol and time-out failures: before the head they leave the
      // request unanswered, after it they cut the body short.
      return cabeca_recebida ? TipoErro::decodificacao : TipoErro::envio;
  }
}

// An absolute http(s) URL in libcurl's normal form, or nullopt. With a base, `url` may also be
// relative to it, as a redirect's Location is.
std::optional<std::string> normalizar_url(const std::string& url, const std::string* base = nullptr) {
  CurlUrlPtr u(curl_url());
  if (!u) return std::nullopt;
  if (base && curl_url_set(u.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Spaces are sent percent-encoded rather than refusing the URL.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  char* esquema = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &esquema, 0) != CURLUE_OK) return std::nullopt;
  CurlTextoPtr esquema_dono(esquema);
  std::string_view e(esquema);
  if (e != "http" && e != "https") return std::nullopt;
  char* texto = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &texto, 0) != CURLUE_OK) return std::nullopt;
  CurlTextoPtr texto_dono(texto);
  return std::string(texto);
}

std::string variavel(const char* minuscula, const char* maiuscula) {
  for (const char* nome : {minuscula, maiuscula}) {
    if (const char* valor = std::getenv(nome); valor && *valor) return valor;
  }
  return {};
}

bool proxy_valido(const std::string& proxy) {
  if (proxy.empty()) return true;
  CurlUrlPtr u(curl_url());
  return u && curl_url_set(u.get(), CURLUPART_URL, proxy.c_str(),
                           CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

// What one request/response exchange (one hop of a redirect chain) has seen so far.
struct Transferencia {
  const Pedido& pedido;
  const std::string& url;
  std::optional<std::chrono::milliseconds> limite_leitura;
  CURL* easy = nullptr;

  Cabeca cabeca{};
  bool cabeca_recebida = false;  // a final or redirect head has ended
  bool cabeca_entregue = false;  // the final head went to the caller
  bool redirecionar = false;
  std::optional<std::string> destino{};  // where the redirect leads; unset when it cannot be followed
  bool parado = false;                   // a callback of the caller stopped the transfer
  bool interina = false;                 // the head being read is a 1xx one
  bool excedeu = false;                  // the body passed the caller's bound
  bool divergente = false;               // the head's Content-Length values differ
  std::size_t bytes_cabeca = 0;
  std::uint64_t recebido = 0;  // body bytes handed to the caller
  std::exception_ptr excecao{};

  // The read limit runs from the moment the request is sent, not while connecting.
  bool conectando = true;
  Relogio::time_point ultima_atividade = Relogio::now();
};

size_t ao_cabecalho(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& t = *static_cast<Transferencia*>(usuario);
  const size_t total = tamanho * n;
  try {
    std::string_view linha(dados, total);
    if (linha.starts_with("HTTP/") && !t.cabeca_entregue && !t.redirecionar) {
      t.cabeca = Cabeca{};
      t.bytes_cabeca = 0;
      t.interina = eh_cabeca_interina(linha);
    }
    // An interim head is no answer yet: a server that drips "100 Continue" heads must not
    // hold the request past the read limit.
    if (!t.interina) t.ultima_atividade = Relogio::now();
    // Trailers of a chunked body come after the head was delivered; they are not kept.
    if (t.cabeca_entregue || t.redirecionar) return total;
    if ((t.bytes_cabeca += total) > LIMITE_CABECA) return 0;
    if (linha.starts_with("HTTP/")) return total;
    if (aparar_branco_http(linha).empty()) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      t.cabeca.status = status;
      if (status >= 100 && status < 200) return total;  // an interim head; the real one follows
      if (comprimentos_divergem(t.cabeca)) {
        t.divergente = true;
        return 0;
      }
      curl_off_t declarado = -1;
      curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declarado);
      if (declarado >= 0) t.cabeca.comprimento = static_cast<std::uint64_t>(declarado);
      t.cabeca_recebida = true;
      if (const auto local = eh_redirecionamento(status) ? t.cabeca.cabecalho("Location") : std::nullopt) {
        t.redirecionar = true;
        if (!local->empty()) t.destino = normalizar_url(*local, &t.url);
        // The hop ends here, without its body, and its connection is closed, never reused. The
        // next hop goes out at once, so bytes the server sends past the framed body (a reply
        // framed wrongly, or on purpose) may not have arrived yet: no body, however whole,
        // shows that nothing more is coming, and on a reused connection those bytes would be
        // read as the next hop's answer. A connection kept after a final answer is checked by
        // libcurl when it is next taken, which finds bytes that came meanwhile.
        return 0;
      }
      t.cabeca_entregue = true;
      if (t.pedido.ao_receber_cabeca && !t.pedido.ao_receber_cabeca(t.cabeca)) {
        t.parado = true;
        return 0;
      }
      if (t.pedido.limite_corpo && t.cabeca.comprimento && *t.cabeca.comprimento > *t.pedido.limite_corpo) {
        t.excedeu = true;
        return 0;
      }
      return total;
    }
    if ((linha.front() == ' ' || linha.front() == '\t') && !t.cabeca.cabecalhos.empty()) {
      // A folded line continues the previous header's value.
      auto& valor = t.cabeca.cabecalhos.back().second;
      valor += ' ';
      valor += aparar_branco_http(linha);
      return total;
    }
    if (auto dois = linha.find(':'); dois != std::string_view::npos) {
      t.cabeca.cabecalhos.emplace_back(std::string(aparar_branco_http(linha.substr(0, dois))),
                                       std::string(aparar_branco_http(linha.substr(dois + 1))));
    }
    return total;
  } catch (...) {
    t.excecao = std::current_exception();
    return 0;
  }
}

size_t ao_pedaco(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& t = *static_cast<Transferencia*>(usuario);
  const size_t total = tamanho * n;
  t.ultima_atividade = Relogio::now();
  if (const auto& limite = t.pedido.limite_corpo; limite && total > *limite - t.recebido) {
    t.excedeu = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.recebido += total;
  if (!t.pedido.ao_receber_pedaco) return total;
  try {
    if (!t.pedido.ao_receber_pedaco(std::string_view(dados, total))) {
      t.parado = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return total;
  } catch (...) {
    t.excecao = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

// libcurl calls this often while data flows and about once a second while it does not.
int ao_progresso(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transferencia*>(usuario);
  if (!t.limite_leitura || t.conectando) return 0;
  return Relogio::now() - t.ultima_atividade >= *t.limite_leitura ? 1 : 0;
}

int ao_conectar(void* usuario, char*, char*, int, int) {
  auto& t = *static_cast<Transferencia*>(usuario);
  t.conectando = false;
  t.ultima_atividade = Relogio::now();
  return CURL_PREREQFUNC_OK;
}

// The phrases of RFC 9110 and of the RFCs that registered the other codes, in code order.
struct FraseStatus {
  long codigo;
  std::string_view frase;
};
constexpr FraseStatus FRASES_STATUS[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
static_assert(std::ranges::is_sorted(FRASES_STATUS, {}, &FraseStatus::codigo));

std::once_flag inicio_global;
CURLcode resultado_inicio_global = CURLE_FAILED_INIT;

}  // namespace

struct Cliente::Pool {
  Opcoes opcoes;
  std::string proxy_http, proxy_https, sem_proxy;
  // Declared before the share handle, whose clean-up may still take these locks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> travas;
  CurlShPtr share;

  static void travar(CURL*, curl_lock_data dado, curl_lock_access, void* usuario) {
    static_cast<Pool*>(usuario)->travas[dado].lock();
  }
  static void destravar(CURL*, curl_lock_data dado, void* usuario) {
    static_cast<Pool*>(usuario)->travas[dado].unlock();
  }
};

std::string_view texto_tipo(TipoErro tipo) {
  switch (tipo) {
    case TipoErro::construcao:
      return "builder error";
    case TipoErro::envio:
      return "error sending request";
    case TipoErro::redirecionamento:
      return "error following redirect";
    case TipoErro::corpo:
      return "request or response body error";
    case TipoErro::decodificacao:
      return "error decoding response body";
    case TipoErro::excesso:
      return "response body too large";
  }
  return "error sending request";
}

std::string Erro::texto() const {
  std::string saida(texto_tipo(tipo));
  if (!url.empty()) saida += " for url (" + url + ")";
  return saida;
}

std::string_view frase_status(long status) {
  const auto* fim = std::end(FRASES_STATUS);
  const auto* achada = std::lower_bound(std::begin(FRASES_STATUS), fim, status,
                                        [](const FraseStatus& f, long codigo) { return f.codigo < codigo; });
  return achada != fim && achada->codigo == status ? achada->frase : "<unknown status code>";
}

std::string status_com_frase(long status) {
  return std::to_string(status) + " " + std::string(frase_status(status));
}

std::optional<std::string> Cabeca::cabecalho(std::string_view nome) const {
  for (const auto& [n, v] : cabecalhos) {
    if (iguais_sem_caixa(n, nome)) return v;
  }
  return std::nullopt;
}

std::expected<Cliente, Erro> Cliente::construir(const Opcoes& opcoes) {
  // libcurl's global set-up is not thread-safe in every build, so it runs once, here.
  std::call_once(inicio_global, [] { resultado_inicio_global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (resultado_inicio_global != CURLE_OK)
    return std::unexpected(Erro{TipoErro::construcao, {}, curl_easy_strerror(resultado_inicio_global)});

  auto pool = std::make_shared<Pool>();
  pool->opcoes = opcoes;
  pool->proxy_http = variavel("http_proxy", "HTTP_PROXY");
  pool->proxy_https = variavel("https_proxy", "HTTPS_PROXY");
  std::string todos = variavel("all_proxy", "ALL_PROXY");
  if (pool->proxy_http.empty()) pool->proxy_http = todos;
  if (pool->proxy_https.empty()) pool->proxy_https = todos;
  pool->sem_proxy = variavel("no_proxy", "NO_PROXY");
  if (!proxy_valido(pool->proxy_http) || !proxy_valido(pool->proxy_https))
    return std::unexpected(Erro{TipoErro::construcao, {}, "proxy do ambiente inválido"});

  pool->share.reset(curl_share_init());
  CURLSH* sh = pool->share.get();
  if (!sh || curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Pool::travar) != CURLSHE_OK ||
      curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Pool::destravar) != CURLSHE_OK ||
      curl_share_setopt(sh, CURLSHOPT_USERDATA, pool.get()) != CURLSHE_OK ||
      curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
    return std::unexpected(Erro{TipoErro::construcao, {}, "curl_share_init falhou"});
  return Cliente(std::move(pool));
}

namespace {

// The caller's extra headers as libcurl's list.
std::expected<CurlSlistPtr, Erro> lista_cabecalhos(const Cabecalhos& extras, const std::string& url) {
  CurlSlistPtr lista;
  for (const auto& [nome, valor] : extras) {
    std::string linha = nome + ": " + valor;
    curl_slist* nova = curl_slist_append(lista.get(), linha.c_str());
    if (!nova) return std::unexpected(Erro{TipoErro::construcao, url, "sem memória"});
    lista.release();
    lista.reset(nova);
  }
  return lista;
}

// Sets up the handle of one hop: the pool's connections and proxies, the client's settings,
// what is left of the limit on the whole request (`resta`), and the callbacks that feed `t`.
// libcurl writes its own words about a failure into `erro`.
void configurar(CURL* e, const Cliente::Pool& pool, const std::string& url, curl_slist* cabecalhos,
                std::optional<std::chrono::milliseconds> resta, Transferencia& t, char* erro) {
  const Opcoes& opcoes = pool.opcoes;
  const bool https = eh_https(url);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, pool.share.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // Cliente::get follows them, one hop at a time
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, IDADE_MAXIMA_CONEXAO_S);
  curl_easy_setopt(e, CURLOPT_PROXY, (https ? pool.proxy_https : pool.proxy_http).c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, pool.sem_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Without a largest size, libcurl takes a Content-Length past curl_off_t for no length at all
  // and reads until the server closes, which a server that keeps the connection open turns into
  // a wait for the read limit. With one it refuses that length in the head
  // (CURLE_FILESIZE_EXCEEDED), and no length it can read passes this size.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, std::numeric_limits<curl_off_t>::max());
  if (opcoes.agente_usuario) curl_easy_setopt(e, CURLOPT_USERAGENT, opcoes.agente_usuario->c_str());
  if (cabecalhos) curl_easy_setopt(e, CURLOPT_HTTPHEADER, cabecalhos);
  if (opcoes.autoridades_tls) {
    curl_blob autoridades{const_cast<char*>(opcoes.autoridades_tls->data()), opcoes.autoridades_tls->size(),
                          CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &autoridades);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  if (opcoes.limite_conexao)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opcoes.limite_conexao->count()));
  if (resta) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(resta->count())));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &ao_cabecalho);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &ao_pedaco);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &ao_progresso);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &ao_conectar);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
}

}  // namespace

std::expected<Resultado, Erro> Cliente::get(const Pedido& pedido) const {
  const std::shared_ptr<Pool> pool = pool_;  // kept alive for the whole transfer
  const Opcoes& opcoes = pool->opcoes;

  std::optional<std::string> url = normalizar_url(pedido.url);
  if (!url) return std::unexpected(Erro{TipoErro::construcao, {}, "URL inválida"});
  auto cabecalhos = lista_cabecalhos(pedido.cabecalhos, *url);
  if (!cabecalhos) return std::unexpected(std::move(cabecalhos.error()));

  const auto inicio = Relogio::now();
  for (long redirecionamentos = 0;; ++redirecionamentos) {
    CurlPtr easy(curl_easy_init());
    if (!easy) return std::unexpected(Erro{TipoErro::construcao, *url, "curl_easy_init falhou"});
    CURL* e = easy.get();
    Transferencia t{.pedido = pedido, .url = *url, .limite_leitura = opcoes.limite_leitura, .easy = e};
    char erro[CURL_ERROR_SIZE] = {};
    std::optional<std::chrono::milliseconds> resta;
    if (opcoes.limite_total)
      resta = *opcoes.limite_total -
              std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio);
    configurar(e, *pool, *url, cabecalhos->get(), resta, t, erro);

    const CURLcode codigo = curl_easy_perform(e);
    if (t.excecao) std::rethrow_exception(t.excecao);
    if (t.divergente) return std::unexpected(Erro{TipoErro::envio, *url, "Content-Length divergente"});
    if (t.excedeu) return std::unexpected(Erro{TipoErro::excesso, {}, "o corpo passa do limite do pedido"});
    if (t.parado) return Resultado{std::move(t.cabeca), false};

    if (t.redirecionar) {  // once its head is in, whatever its body did: the head said where to go
      std::optional<std::string> proxima = std::move(t.destino);
      if (!proxima) return std::unexpected(Erro{TipoErro::redirecionamento, *url, "Location inválido"});
      // A document asked for over https is not fetched in the clear because its server says so:
      // signatures and hashes would still hold, but what the player fetches would be exposed.
      if (eh_https(*url) && !eh_https(*proxima))
        return std::unexpected(Erro{TipoErro::redirecionamento, *url, "de https para http"});
      if (redirecionamentos >= MAX_REDIRECIONAMENTOS)
        return std::unexpected(Erro{TipoErro::redirecionamento, *proxima, "redirecionamentos demais"});
      url = std::move(proxima);
      continue;
    }
    if (codigo == CURLE_OK) return Resultado{std::move(t.cabeca), true};

    TipoErro tipo = traduzir(codigo, t.cabeca_recebida);
    std::string detalhe = erro[0] ? erro : curl_easy_strerror(codigo);
    bool com_url = tipo != TipoErro::corpo && tipo != TipoErro::decodificacao;
    // Once connected, a time-out can only be the whole-request limit: the read limit ends a
    // transfer through the progress callback instead.
    const bool esgotado = codigo == CURLE_OPERATION_TIMEDOUT && resta && !t.conectando;
    return std::unexpected(Erro{tipo, com_url ? *url : std::string(), std::move(detalhe), esgotado});
  }
}

}  // namespace qv::http
