#include "patcher/comandos/fundo.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <new>
#include <optional>
#include <vector>

#include "patcher/aplicacao/estado.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/json/leitor.hpp"
#include "patcher/plataforma/sonda.hpp"
#include "patcher/rede/cliente_http.hpp"

namespace qv {

namespace {

// A number as the invalid-args text shows it: integers within 64 bits by their value (so
// "-0" is 0), every other number as floating point in the shortest digits that read back the
// same, without an exponent from 10^-4 up to below 10^15.
std::string descrever_numero(std::string_view numero) {
  const char* fim = numero.data() + numero.size();
  if (numero.find_first_of(".eE") == std::string_view::npos) {
    if (numero.front() != '-') {
      std::uint64_t valor = 0;
      if (auto r = std::from_chars(numero.data(), fim, valor); r.ec == std::errc{})
        return "integer `" + std::to_string(valor) + "`";
    } else {
      std::int64_t valor = 0;
      if (auto r = std::from_chars(numero.data(), fim, valor); r.ec == std::errc{})
        return "integer `" + std::to_string(valor) + "`";
    }
  }
  double valor = 0;
  // The reader refused numbers beyond the range, so out of range here means it rounds to zero.
  if (std::from_chars(numero.data(), fim, valor).ec != std::errc{})
    valor = numero.front() == '-' ? -0.0 : 0.0;
  return "floating point `" + json::descrever_real(valor, -4, 15) + "`";
}

// Passes over one value; unlike `pular`, it checks every string's escapes and UTF-8 and every
// number's range wherever they stand. Iterative: the depth is the caller's choice.
json::Resultado<void> pular_conferindo(json::Leitor& leitor) {
  std::vector<json::Tipo> abertos;
  for (;;) {
    auto tipo = leitor.proximo_tipo();
    if (!tipo) return std::unexpected(tipo.error());
    json::Resultado<void> lido;
    switch (*tipo) {
      case json::Tipo::objeto:
        lido = leitor.abrir_objeto("a map");
        abertos.push_back(json::Tipo::objeto);
        break;
      case json::Tipo::lista:
        lido = leitor.abrir_lista("a sequence");
        abertos.push_back(json::Tipo::lista);
        break;
      case json::Tipo::numero:
        if (auto r = leitor.ler_numero_vista(); !r) lido = std::unexpected(r.error());
        break;
      case json::Tipo::texto:
        if (auto r = leitor.ler_texto_vista(); !r) lido = std::unexpected(r.error());
        break;
      default:
        if (auto r = leitor.pular(); !r) lido = std::unexpected(r.error());
    }
    if (!lido) return lido;
    // Close what ends here, up to the next value.
    for (;; abertos.pop_back()) {
      if (abertos.empty()) return {};
      if (abertos.back() == json::Tipo::objeto) {
        auto chave = leitor.proxima_chave_vista();
        if (!chave) return std::unexpected(chave.error());
        if (*chave) break;
        if (auto r = leitor.fechar_objeto(); !r) return r;
      } else {
        auto outro = leitor.proximo_elemento();
        if (!outro) return std::unexpected(outro.error());
        if (*outro) break;
        if (auto r = leitor.fechar_lista(); !r) return r;
      }
    }
  }
}

// An argument's value: the boolean, or the description of what stands instead.
json::Resultado<std::expected<bool, std::string>> ler_valor_booleano(json::Leitor& leitor) {
  auto tipo = leitor.proximo_tipo();
  if (!tipo) return std::unexpected(tipo.error());
  const auto outro = [](std::string descricao) -> std::expected<bool, std::string> {
    return std::unexpected(std::move(descricao));
  };
  switch (*tipo) {
    case json::Tipo::booleano: {
      auto valor = leitor.ler_booleano();
      if (!valor) return std::unexpected(valor.error());
      return *valor;
    }
    case json::Tipo::nulo: {
      if (auto r = leitor.ler_nulo(); !r) return std::unexpected(r.error());
      return outro("null");
    }
    case json::Tipo::texto: {
      auto texto = leitor.ler_texto_vista();
      if (!texto) return std::unexpected(texto.error());
      return outro("string " + json::texto(*texto));
    }
    case json::Tipo::numero: {
      auto numero = leitor.ler_numero_vista();
      if (!numero) return std::unexpected(numero.error());
      return outro(descrever_numero(*numero));
    }
    default: {
      if (auto r = pular_conferindo(leitor); !r) return std::unexpected(r.error());
      return outro(*tipo == json::Tipo::lista ? "a sequence" : "a map");
    }
  }
}

std::string erro_argumentos(std::string_view chave, std::string_view comando, std::string_view queixa) {
  std::string texto = "invalid args `";
  texto += chave;
  texto += "` for command `";
  texto += comando;
  texto += "`: ";
  texto += queixa;
  return texto;
}

// The boolean argument `chave` of the call, or the shell's invalid-args text. The arguments
// must be one JSON object throughout (a byte-order mark may lead); a repeated key counts
// with its last value.
std::expected<bool, std::string> ler_booleano(std::string_view argumentos_json, std::string_view chave,
                                              std::string_view comando) {
  if (argumentos_json.starts_with("\xEF\xBB\xBF")) argumentos_json.remove_prefix(3);
  json::Leitor leitor(argumentos_json);
  std::optional<std::expected<bool, std::string>> valor;
  const auto lido = [&]() -> json::Resultado<void> {
    if (auto r = leitor.abrir_objeto("a map"); !r) return r;
    for (;;) {
      auto nome = leitor.proxima_chave_vista();
      if (!nome) return std::unexpected(nome.error());
      if (!*nome) break;
      if (**nome != chave) {
        if (auto r = pular_conferindo(leitor); !r) return r;
        continue;
      }
      auto v = ler_valor_booleano(leitor);
      if (!v) return std::unexpected(v.error());
      valor = std::move(*v);
    }
    if (auto r = leitor.fechar_objeto(); !r) return r;
    return leitor.fim();
  }();
  if (!lido) return std::unexpected(erro_argumentos(chave, comando, "the arguments are not a JSON object"));
  if (!valor) {
    return std::unexpected(
        erro_argumentos(chave, comando, "missing required key `" + std::string(chave) + "`"));
  }
  if (!*valor) {
    return std::unexpected(
        erro_argumentos(chave, comando, "invalid type: " + valor->error() + ", expected a boolean"));
  }
  return **valor;
}

// Compact JSON of a generic value: objects come back with their keys in byte order. Written
// without recursion, since the document's depth is the server's choice.
std::string escrever_compacto(const nlohmann::json& valor) {
  struct Nivel {
    const nlohmann::json* recipiente;
    nlohmann::json::const_iterator proximo;
  };
  std::string saida;
  std::vector<Nivel> pilha;
  const nlohmann::json* atual = &valor;
  for (;;) {
    if (atual != nullptr) {
      if (atual->is_object() || atual->is_array()) {
        saida += atual->is_object() ? '{' : '[';
        pilha.push_back({atual, atual->begin()});
      } else if (atual->is_string()) {
        json::escrever_texto(saida, atual->get_ref<const std::string&>());
      } else {
        saida += atual->dump();
      }
      atual = nullptr;
    }
    if (pilha.empty()) return saida;
    Nivel& nivel = pilha.back();
    if (nivel.proximo == nivel.recipiente->end()) {
      saida += nivel.recipiente->is_object() ? '}' : ']';
      pilha.pop_back();
      continue;
    }
    if (nivel.proximo != nivel.recipiente->begin()) saida += ',';
    if (nivel.recipiente->is_object()) {
      json::escrever_texto(saida, nivel.proximo.key());
      saida += ':';
    }
    atual = &*nivel.proximo;
    ++nivel.proximo;
  }
}

// The page shows a score of headlines read three levels deep ({"noticias": [{"titulo": …}]});
// a real document is a few KiB. Beyond these bounds the document is no news of ours: both go
// on to the page whole, and each byte becomes tens in the generic tree of two processes.
constexpr std::uint64_t LIMITE_BYTES_NOTICIAS = 1024 * 1024;
constexpr std::size_t LIMITE_NIVEIS_NOTICIAS = 64;

// True when the JSON text opens more than `limite` arrays or objects inside one another.
// Brackets inside strings do not count; the text need not be valid JSON.
bool aninhamento_excede(std::string_view texto, std::size_t limite) {
  std::size_t nivel = 0;
  bool em_texto = false, escapado = false;
  for (char c : texto) {
    if (em_texto) {
      if (escapado) {
        escapado = false;
      } else if (c == '\\') {
        escapado = true;
      } else if (c == '"') {
        em_texto = false;
      }
    } else if (c == '"') {
      em_texto = true;
    } else if (c == '[' || c == '{') {
      if (++nivel > limite) return true;
    } else if ((c == ']' || c == '}') && nivel > 0) {
      --nivel;
    }
  }
  return false;
}

std::string buscar_noticias(std::chrono::milliseconds limite_total) {
  auto cliente = http::Cliente::construir({.limite_total = limite_total});
  if (!cliente) return "null";
  auto corpo = baixar_bytes(*cliente, url_base() + "/noticias.json", LIMITE_BYTES_NOTICIAS);
  if (!corpo) return "null";
  // The parser takes a byte-order mark as white space; here it is not.
  if (corpo->starts_with("\xEF\xBB\xBF")) return "null";
  if (aninhamento_excede(*corpo, LIMITE_NIVEIS_NOTICIAS)) return "null";
  auto documento = nlohmann::json::parse(*corpo, nullptr, false);
  if (documento.is_discarded()) return "null";
  return escrever_compacto(documento);
}

// Clears the busy flag on every way out of the run, before the answer goes.
struct LiberarOcupado {
  std::atomic<bool>& ocupado;
  ~LiberarOcupado() { ocupado.store(false); }
};

}  // namespace

bool status_servidor(Runtime& runtime, std::string_view endereco) {
  std::string alvo(endereco);
  auto resultado = runtime.bloqueante([alvo] { return sondar_servidor(alvo); }).esperar();
  return resultado && *resultado;
}

std::string noticias(std::chrono::milliseconds limite_total) {
  // The news never fails: a document too large for the memory left is null like any other.
  try {
    return buscar_noticias(limite_total);
  } catch (const std::bad_alloc&) {
    return "null";
  }
}

std::expected<std::string, std::string> atualizar(const Chamada& chamada) {
  return atualizar(chamada, [](std::shared_ptr<Aplicacao> app, bool verificar_tudo) {
    return executar_atualizacao(std::move(app), verificar_tudo);
  });
}

std::expected<std::string, std::string> atualizar(const Chamada& chamada,
                                                  const ExecutorAtualizacao& executar) {
  Estado* estado = chamada.app->estado();
  if (estado == nullptr) {
    return std::unexpected(std::string("state not managed for field `estado` on command `atualizar`"));
  }
  auto verificar_tudo = ler_booleano(chamada.argumentos_json, "verificarTudo", "atualizar");
  if (!verificar_tudo) return std::unexpected(std::move(verificar_tudo.error()));

  // The flag belongs to the run in progress: a refused call leaves it set.
  if (estado->atualizando.exchange(true)) {
    return std::unexpected(std::string("Já existe uma atualização em andamento."));
  }
  std::expected<ResumoAtualizacao, std::string> resumo;
  {
    LiberarOcupado liberar{estado->atualizando};
    resumo = executar(chamada.app, *verificar_tudo);
  }
  if (!resumo) return std::unexpected(std::move(resumo.error()));
  return escrever_resumo(*resumo);
}

std::string escrever_resumo(const ResumoAtualizacao& resumo) {
  std::string saida;
  json::Objeto(saida)
      .texto("versao", resumo.versao)
      .numero("baixados", resumo.baixados)
      .numero("bytes", resumo.bytes)
      .fechar();
  return saida;
}

}  // namespace qv
