#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "patcher/aplicacao/runtime.hpp"
#include "patcher/atualizacao/execucao.hpp"
#include "patcher/comandos/chamada.hpp"

namespace qv {

// `status_servidor`: probes `endereco` on a blocking thread and waits for it. A job that
// ends without a result counts as false.
bool status_servidor(Runtime& runtime, std::string_view endereco);

inline constexpr std::chrono::milliseconds LIMITE_NOTICIAS{10000};

// `noticias`: the news document at url_base() + "/noticias.json", fetched by a client of its
// own (no user agent, `limite_total` for the whole request), as compact JSON with object keys
// sorted; "null" on any failure or when the body is not exactly one JSON value.
std::string noticias(std::chrono::milliseconds limite_total = LIMITE_NOTICIAS);

// The update run `atualizar` drives; tests hand in their own.
using ExecutorAtualizacao =
    std::function<std::expected<ResumoAtualizacao, std::string>(std::shared_ptr<Aplicacao>, bool)>;

// `atualizar`: reads `verificarTudo`, takes the busy flag, runs the update and clears the
// flag before it returns. The JSON form of ResumoAtualizacao, or the error text.
std::expected<std::string, std::string> atualizar(const Chamada& chamada);
std::expected<std::string, std::string> atualizar(const Chamada& chamada,
                                                  const ExecutorAtualizacao& executar);

// Compact JSON of the summary, keys in field order.
std::string escrever_resumo(const ResumoAtualizacao& resumo);

}  // namespace qv
