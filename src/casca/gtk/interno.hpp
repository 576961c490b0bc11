// The shell's inner state. Only the GTK glue includes it; it names GTK and WebKit types.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "casca/gtk/casca.hpp"
#include "casca/gtk/gtk.hpp"
#include "casca/nucleo/recargas.hpp"

namespace qv::casca {

struct Casca::Interno {
  Casca* dono = nullptr;
  ContextoAplicacao contexto;
  std::string chave;  // the page channel's key, written into the core page script
  TratadorComandos tratador;
  std::vector<Plugin> plugins;
  // Registered during the build, read-only once the loop runs.
  std::map<std::type_index, std::shared_ptr<void>> estados;
  std::filesystem::path executavel;
  std::vector<std::string> argumentos;

  std::once_flag runtime_criado;
  std::unique_ptr<Runtime> runtime;
  std::once_flag limpeza_feita;
  std::atomic<bool> reinicio_pedido{false};
  int codigo_saida = 0;  // set on the GTK thread before the loop ends, read after it
  std::thread::id thread_laco;
  TratadorExecucao ao_evento;

  // Work handed to the GTK thread from any thread, run in the order it was handed in.
  std::mutex fila_mutex;
  std::deque<std::function<void()>> fila;
  bool agendado = false;  // an idle source is pending for `fila`
  void no_laco(std::function<void()> trabalho);

  // GTK thread only from here on.
  gtk::GObjectPtr<WebKitWebContext> contexto_web;
  GtkWidget* janela = nullptr;
  WebKitWebView* webview = nullptr;
  std::string rotulo_janela;
  std::string pagina_inicial;  // the start page's address, loaded again after its web process ended
  LimiteRecargas recargas;
  std::map<std::string, std::set<std::uint64_t>> ouvintes;  // event name -> handler ids of the page
  struct {
    guint botao = 0;
    double x = 0, y = 0;
    guint32 tempo = 0;
  } ultimo_clique;  // the press that a start_dragging call refers to

  std::expected<void, std::string> preparar_web();
  void criar_janelas();
  void entregar_evento(const std::string& nome, const std::string& payload);
  void receber_chamada(JSCValue* mensagem, WebKitScriptMessageReply* resposta);
  void servir(WebKitURISchemeRequest* pedido);
  std::expected<std::string, std::string> executar_plugin(const std::string& plugin,
                                                          const std::string& comando,
                                                          const std::string& argumentos_json);
};

}  // namespace qv::casca
