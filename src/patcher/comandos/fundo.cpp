#include "patcher/comandos/fundo.hpp"

#include <nlohmann/json.hpp>

#include <vector>

#include "patcher/aplicacao/estado.hpp"
#include "patcher/atualizacao/servidor_patch.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/plataforma/sonda.hpp"
#include "patcher/rede/cliente_http.hpp"

namespace qv {

namespace {

// How a wrong argument value is described in the shell's invalid-args text.
std::string descrever(const nlohmann::json& valor) {
  switch (valor.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::string:
      return "string " + json::texto(valor.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + valor.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + valor.dump() + "`";
    case nlohmann::json::value_t::array:
      return "a sequence";
    case nlohmann::json::value_t::object:
      return "a map";
    default:
      return "a value";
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

// The boolean argument `chave` of the call, or the shell's invalid-args text.
std::expected<bool, std::string> ler_booleano(const std::string& argumentos_json, std::string_view chave,
                                              std::string_view comando) {
  auto argumentos = nlohmann::json::parse(argumentos_json, nullptr, false);
  if (argumentos.is_discarded() || !argumentos.is_object()) {
    return std::unexpected(erro_argumentos(chave, comando, "the arguments are not a JSON object"));
  }
  auto valor = argumentos.find(chave);
  if (valor == argumentos.end()) {
    return std::unexpected(
        erro_argumentos(chave, comando, "missing required key `" + std::string(chave) + "`"));
  }
  if (!valor->is_boolean()) {
    return std::unexpected(
        erro_argumentos(chave, comando, "invalid type: " + descrever(*valor) + ", expected a boolean"));
  }
  return valor->get<bool>();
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
