#include "casca/gtk/casca.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <thread>

#include "casca/gtk/gtk.hpp"
#include "casca/gtk/interno.hpp"
#include "casca/gtk/texto_pagina.hpp"
#include "casca/nucleo/origem.hpp"
#include "casca/nucleo/scripts_pagina.hpp"
#include "casca/nucleo/servir.hpp"
#include "casca/nucleo/z85.hpp"
#include "patcher/aplicacao/estado.hpp"
#include "patcher/autoatualizacao/configuracao.hpp"
#include "patcher/comandos/despachante.hpp"
#include "patcher/json/escritor.hpp"

namespace qv::casca {

// ---- the main-thread queue ----

void Casca::Interno::no_laco(std::function<void()> trabalho) {
  std::lock_guard trava(fila_mutex);
  fila.push_back(std::move(trabalho));
  if (agendado) return;
  agendado = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer dados) -> gboolean {
        auto* eu = static_cast<Interno*>(dados);
        std::deque<std::function<void()>> lote;
        {
          std::lock_guard trava(eu->fila_mutex);
          lote.swap(eu->fila);
          eu->agendado = false;
        }
        for (auto& t : lote) {
          try {
            t();
          } catch (...) {
            // A failed delivery is dropped; nothing may unwind into GLib.
          }
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// ---- events ----

void Casca::Interno::entregar_evento(const std::string& nome, const std::string& payload) {
  if (!webview) return;
  const auto it = ouvintes.find(nome);
  if (it == ouvintes.end() || it->second.empty()) return;
  const std::string script = "window.__casca_entregar && window.__casca_entregar(" + json::texto(nome) +
                             ", JSON.parse(" + json::texto(payload) + "))";
  webkit_web_view_evaluate_javascript(webview, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

bool Casca::emitir(std::string_view evento, std::string_view payload_json) {
  if (!nome_evento_valido(evento)) return false;
  auto* eu = interno_.get();
  eu->no_laco([eu, nome = std::string(evento), payload = std::string(payload_json)] {
    eu->entregar_evento(nome, payload);
  });
  return true;
}

// ---- the page channel ----

namespace {

// A call's one answer, sent on the GTK thread.
struct Resposta {
  gtk::RespostaPtr resposta;
  gtk::GObjectPtr<JSCContext> contexto;
  std::atomic<bool> usada{false};
};

void enviar(const std::shared_ptr<Resposta>& r, const std::string& envelope) {
  if (r->usada.exchange(true)) return;
  gtk::GObjectPtr<JSCValue> valor(jsc_value_new_string(r->contexto.get(), envelope.c_str()));
  webkit_script_message_reply_return_value(r->resposta.get(), valor.get());
}

std::string envelope_ok(std::string_view valor_json) {
  return "{\"ok\":true,\"valor\":" + std::string(valor_json) + "}";
}
std::string envelope_erro(std::string_view texto) {
  return "{\"ok\":false,\"erro\":" + json::texto(texto) + "}";
}

// A missing or non-string property is the empty text.
std::expected<std::string, std::string> propriedade_texto(JSCValue* objeto, const char* nome) {
  gtk::GObjectPtr<JSCValue> v(jsc_value_object_get_property(objeto, nome));
  if (!v || !jsc_value_is_string(v.get())) return std::string();
  return ler_texto_pagina(v.get());
}

// The refusal `modelo`, in which "{}" stands for a name that has no UTF-8 form, as an error
// envelope with the name's JSON form in that place: the page reads back the name it sent,
// as it does a name with a NUL byte, which the envelope writes as \u0000.
std::string envelope_erro_citando(std::string_view modelo, std::string_view forma_json) {
  std::string texto = json::texto(modelo);
  texto.replace(texto.find("{}"), 2, forma_json.substr(1, forma_json.size() - 2));
  return "{\"ok\":false,\"erro\":" + texto + "}";
}

std::string propriedade_json(JSCValue* objeto, const char* nome) {
  gtk::GObjectPtr<JSCValue> v(jsc_value_object_get_property(objeto, nome));
  if (!v || jsc_value_is_undefined(v.get())) return "{}";
  gtk::GTextoPtr t(jsc_value_to_json(v.get(), 0));
  return t ? std::string(t.get()) : std::string("null");
}

}  // namespace

void Casca::Interno::receber_chamada(JSCValue* mensagem, WebKitScriptMessageReply* resposta_webkit) {
  auto resposta = std::make_shared<Resposta>();
  resposta->resposta.reset(webkit_script_message_reply_ref(resposta_webkit));
  resposta->contexto = gtk::referenciar(jsc_value_get_context(mensagem));

  // A name or key that does not convert whole is never cut to the part that does: a name is
  // refused as one no handler knows, a key as a wrong one. The arguments are JSON, in which
  // the engine writes a lone surrogate as an escape, so they come whole, and the reader of
  // each text in them refuses that escape.
  const bool objeto = jsc_value_is_object(mensagem);
  const auto nome_lido = objeto ? propriedade_texto(mensagem, "cmd") : std::string();
  const auto chave_recebida = objeto ? propriedade_texto(mensagem, "chave") : std::string();
  const std::string argumentos = objeto ? propriedade_json(mensagem, "args") : std::string("{}");

  const char* uri = webview ? webkit_web_view_get_uri(webview) : nullptr;
  OrigemChamada origem{rotulo_janela, rotulo_janela, false, uri ? uri : ""};
  origem.local = origem.url.starts_with(std::string(ORIGEM_APLICACAO) + "/");
  // What guards the channel. WebKitGTK hands a message over without saying which frame
  // posted it, and every frame of the view has the handler, so the origin above is the top
  // page's. A call must carry this process's key, which only the top frame's core script
  // holds, in a closure and in no function's text: a sub-frame's own posts, and any script
  // that never saw the key, get the same refusal as a call the list denies. A same-origin
  // sub-frame can still call the top frame's `casca.core.invoke`, as any script of the page
  // can; what keeps other content from running there is that every frame navigates only
  // within the application origin (ao_decidir) and the policy runs only the embedded scripts.
  if (!chave_recebida || *chave_recebida != chave)
    return enviar(resposta, nome_lido
                                ? envelope_erro("Command " + *nome_lido + " not allowed by ACL")
                                : envelope_erro_citando("Command {} not allowed by ACL", nome_lido.error()));
  if (!nome_lido)
    return enviar(resposta, envelope_erro_citando(texto_comando_desconhecido("{}"), nome_lido.error()));
  const std::string& nome = *nome_lido;
  auto acesso = verificar_acesso(contexto.acesso, nome, origem);
  if (!acesso) return enviar(resposta, envelope_erro(acesso.error()));

  if (nome.starts_with("plugin:")) {
    const auto barra = nome.find('|');
    const std::string plugin = nome.substr(7, barra == std::string::npos ? std::string::npos : barra - 7);
    const std::string comando = barra == std::string::npos ? std::string() : nome.substr(barra + 1);
    const auto r = executar_plugin(plugin, comando, argumentos);
    return enviar(resposta, r ? envelope_ok(*r) : envelope_erro(r.error()));
  }

  Chamada chamada{nome, argumentos, dono->shared_from_this(), [this, resposta](ResultadoComando r) {
                    auto envelope = r ? envelope_ok(*r) : envelope_erro(r.error());
                    no_laco([resposta, envelope = std::move(envelope)] { enviar(resposta, envelope); });
                  }};
  if (!tratador || !tratador(std::move(chamada)))
    enviar(resposta, envelope_erro(texto_comando_desconhecido(nome)));
}

// ---- the application origin ----

namespace {

// One request for a page file. The lookup and the decompression run on a worker: for the
// background picture they take long enough on the GTK thread to hold the page's replies and
// events behind them while it loads.
struct PedidoAtivo {
  const ContextoAplicacao* contexto = nullptr;
  gtk::GObjectPtr<WebKitURISchemeRequest> pedido;
  std::string uri, caminho;
  std::optional<RespostaAtivo> ativo;
};

// GTK thread.
void responder_ativo(PedidoAtivo& p) {
  if (!p.ativo) {
    gtk::GErrorPtr erro(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", p.uri.c_str()));
    webkit_uri_scheme_request_finish_error(p.pedido.get(), erro.get());
    return;
  }
  auto* corpo = new std::vector<std::uint8_t>(std::move(p.ativo->corpo));
  gtk::GBytesPtr bytes(g_bytes_new_with_free_func(
      corpo->data(), corpo->size(), [](gpointer c) { delete static_cast<std::vector<std::uint8_t>*>(c); },
      corpo));
  gtk::GObjectPtr<GInputStream> fluxo(g_memory_input_stream_new_from_bytes(bytes.get()));
  gtk::GObjectPtr<WebKitURISchemeResponse> resposta(
      webkit_uri_scheme_response_new(fluxo.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(resposta.get(), p.ativo->mime.c_str());
  webkit_uri_scheme_response_set_status(resposta.get(), 200, "OK");
  gtk::CabecalhosPtr cabecalhos(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  if (!p.ativo->politica.empty())
    soup_message_headers_append(cabecalhos.get(), "Content-Security-Policy", p.ativo->politica.c_str());
  soup_message_headers_append(cabecalhos.get(), "Content-Type", p.ativo->mime.c_str());
  webkit_uri_scheme_response_set_http_headers(resposta.get(), cabecalhos.release());
  webkit_uri_scheme_request_finish_with_response(p.pedido.get(), resposta.get());
}

}  // namespace

void Casca::Interno::servir(WebKitURISchemeRequest* pedido) {
  auto p = std::make_unique<PedidoAtivo>();
  p->contexto = &contexto;
  p->pedido = gtk::referenciar(pedido);
  p->uri = webkit_uri_scheme_request_get_uri(pedido);
  const std::string raiz = std::string(ORIGEM_APLICACAO) + "/";
  if (!p->uri.starts_with(raiz) && p->uri != ORIGEM_APLICACAO) return responder_ativo(*p);
  p->caminho = webkit_uri_scheme_request_get_path(pedido);

  gtk::GObjectPtr<GTask> tarefa(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* resultado, gpointer) {
        auto* p = static_cast<PedidoAtivo*>(g_task_get_task_data(G_TASK(resultado)));
        try {
          responder_ativo(*p);
        } catch (...) {
          gtk::GErrorPtr erro(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error"));
          webkit_uri_scheme_request_finish_error(p->pedido.get(), erro.get());
        }
      },
      nullptr));
  g_task_set_task_data(tarefa.get(), p.release(), [](gpointer p) { delete static_cast<PedidoAtivo*>(p); });
  // The table and the policy are read-only once the loop runs, so a worker may read them.
  g_task_run_in_thread(tarefa.get(), [](GTask* t, gpointer, gpointer dados, GCancellable*) {
    auto* p = static_cast<PedidoAtivo*>(dados);
    try {
      p->ativo = servir_ativo(*p->contexto->ativos, p->caminho, p->contexto->configuracao.seguranca.politica);
    } catch (...) {
      p->ativo.reset();  // answered as not found
    }
    g_task_return_boolean(t, TRUE);
  });
}

// ---- the application ----

Casca::Casca(std::unique_ptr<Interno> interno) : interno_(std::move(interno)) { interno_->dono = this; }
Casca::~Casca() = default;

Runtime& Casca::runtime() {
  // Created on first use, so a start-up that fails owns no threads.
  std::call_once(interno_->runtime_criado, [this] { interno_->runtime = std::make_unique<Runtime>(); });
  return *interno_->runtime;
}

Estado* Casca::estado() { return estado_gerenciado<Estado>(); }
std::string Casca::versao() const { return interno_->contexto.pacote.versao.texto(); }
std::string Casca::nome_produto() const { return interno_->contexto.configuracao.identidade.nome_produto; }

const ConfiguracaoUpdater* Casca::configuracao_updater() const {
  return estado_gerenciado<ConfiguracaoUpdater>();
}

std::expected<std::filesystem::path, std::string> Casca::caminho_executavel() const {
  return interno_->executavel;
}
std::vector<std::string> Casca::argumentos_lancamento() const { return interno_->argumentos; }

void Casca::limpeza_saida() {
  std::call_once(interno_->limpeza_feita, [] { std::fflush(nullptr); });
}

void Casca::reiniciar() {
  if (std::this_thread::get_id() == interno_->thread_laco || interno_->thread_laco == std::thread::id{}) {
    runtime().encerrar_escritas();
    Aplicacao::reiniciar();
  }
  // From a task: the event loop ends, and its exit path starts the launcher again.
  interno_->reinicio_pedido = true;
  interno_->no_laco([] { gtk_main_quit(); });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

const std::map<std::type_index, std::shared_ptr<void>>& Casca::estados() const { return interno_->estados; }
void Casca::registrar_estado(std::type_index tipo, std::shared_ptr<void> estado) {
  interno_->estados[tipo] = std::move(estado);
}

int Casca::executar(TratadorExecucao ao_evento) {
  auto* eu = interno_.get();
  eu->thread_laco = std::this_thread::get_id();
  eu->ao_evento = std::move(ao_evento);
  // The loop is "ready" once it runs: the windows are created from its first idle turn.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer dados) -> gboolean {
        auto* eu = static_cast<Interno*>(dados);
        try {
          if (eu->ao_evento) eu->ao_evento(EventoExecucao::pronto);
          eu->criar_janelas();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "falha ao criar a janela: %s\n", e.what());
          std::fflush(nullptr);
          std::_Exit(1);
        }
        return G_SOURCE_REMOVE;
      },
      eu, nullptr);
  gtk_main();
  // Tasks are left where they stand, but a file write in flight ends first.
  runtime().encerrar_escritas();
  if (eu->ao_evento) eu->ao_evento(EventoExecucao::saindo);
  limpeza_saida();
  if (eu->reinicio_pedido) Aplicacao::reiniciar();
  return eu->codigo_saida;
}

// ---- the builder ----

Construtor::Construtor() : chave_(nova_chave_canal()) {}

Construtor& Construtor::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Construtor& Construtor::tratador(TratadorComandos tratador) {
  tratador_ = std::move(tratador);
  return *this;
}

std::expected<std::shared_ptr<Casca>, std::string> Construtor::construir(ContextoAplicacao contexto, int argc,
                                                                         char** argv) {
  // In this order: the event loop (on this, the main thread), the web context, the process's
  // start-up record, and only then the plugins, which may use all three.
  // The desktop entry is named after the identifier and gives it as its StartupWMClass, so
  // docks show the entry's icon for the window and group it. The program name is the Wayland
  // app id (no GApplication sets one here) and the first part of the X11 WM_CLASS; it is set
  // before GTK starts, which would take it from argv[0]. GTK starts the class from it with a
  // capital letter, so the class, the second part, is set once GTK has started.
  const auto& identificador = contexto.configuracao.identidade.identificador;
  g_set_prgname(identificador.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(std::string("cannot open display: ") +
                           (display && *display ? display : "(DISPLAY unset)"));
  }
  gdk_set_program_class(identificador.c_str());
  auto interno = std::make_unique<Casca::Interno>();
  interno->contexto = std::move(contexto);
  interno->chave = chave_;
  interno->tratador = std::move(tratador_);
  interno->estados = std::move(estados_);
  interno->plugins = std::move(plugins_);
  // The web context with the application origin.
  if (auto r = interno->preparar_web(); !r) return std::unexpected(r.error());
  auto casca = std::make_shared<Casca>(std::move(interno));
  // The launch arguments and the starting executable, which a restart or an installer reuses.
  auto& i = casca->interno();
  for (int n = 0; n < argc; ++n) i.argumentos.emplace_back(argv[n]);
  auto executavel = casca->Aplicacao::caminho_executavel();
  if (!executavel) return std::unexpected("cannot find the current executable: " + executavel.error());
  i.executavel = *executavel;
  // The shell registers no shared state of its own beyond the builder's. Every plugin starts
  // with its settings.
  for (auto& p : i.plugins) {
    const auto ajustes = i.contexto.configuracao.plugins.find(p.nome);
    const std::string_view texto = ajustes == i.contexto.configuracao.plugins.end()
                                       ? std::string_view("null")
                                       : std::string_view(ajustes->second);
    if (p.iniciar)
      if (auto r = p.iniciar(*casca, texto); !r)
        return std::unexpected("failed to initialize plugin `" + p.nome + "`: " + r.error());
  }
  return casca;
}

}  // namespace qv::casca
