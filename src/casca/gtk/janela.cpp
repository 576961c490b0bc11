// The window, its web view and the application origin.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "casca/gtk/interno.hpp"
#include "casca/nucleo/origem.hpp"
#include "casca/nucleo/scripts_pagina.hpp"
#include "patcher/plataforma/pasta_dados.hpp"

namespace qv::casca {

namespace {

// The page's own background (html and body in ui/style.css). The window and the web view paint
// it from their first frame, so the page never shows the theme's grey or a white view while it
// loads.
constexpr const char* COR_FUNDO_PAGINA = "#0b0c10";

// The web view keeps its data in the folder named after the identifier among the user's
// application data, placed by the rule that places the engine's base folder; none when that
// rule refuses the place.
std::optional<std::filesystem::path> pasta_dados_web(const std::string& identificador) {
  auto pasta = pasta_dados(identificador);
  if (!pasta) return std::nullopt;
  return std::move(*pasta);
}

bool na_origem(std::string_view uri) {
  return uri == ORIGEM_APLICACAO || uri.starts_with(std::string(ORIGEM_APLICACAO) + "/");
}

// Navigations stay on the application origin, in every frame; new windows are never opened.
gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decisao);
    return TRUE;
  }
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* acao =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
    if (!uri || !na_origem(uri)) {
      webkit_policy_decision_ignore(decisao);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* ao_criar_webview(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean ao_clicar(GtkWidget*, GdkEventButton* evento, gpointer dados) {
  auto* eu = static_cast<Casca::Interno*>(dados);
  if (evento->type == GDK_BUTTON_PRESS)
    eu->ultimo_clique = {evento->button, evento->x_root, evento->y_root, evento->time};
  return FALSE;  // the page gets the press as well
}

void ao_carregar(WebKitWebView*, WebKitLoadEvent evento, gpointer dados) {
  // A new document registers its own listeners.
  if (evento == WEBKIT_LOAD_COMMITTED) static_cast<Casca::Interno*>(dados)->ouvintes.clear();
}

gboolean ao_mensagem(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                     gpointer dados) {
  auto* eu = static_cast<Casca::Interno*>(dados);
  try {
    eu->receber_chamada(valor, resposta);
  } catch (const std::exception& e) {
    std::string erro = std::string("{\"ok\":false,\"erro\":\"internal error\"}");
    gtk::GObjectPtr<JSCValue> v(jsc_value_new_string(jsc_value_get_context(valor), erro.c_str()));
    webkit_script_message_reply_return_value(resposta, v.get());
  } catch (...) {
  }
  return TRUE;
}

void ao_pedido(WebKitURISchemeRequest* pedido, gpointer dados) {
  auto* eu = static_cast<Casca::Interno*>(dados);
  try {
    eu->servir(pedido);
  } catch (...) {
    gtk::GErrorPtr erro(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error"));
    webkit_uri_scheme_request_finish_error(pedido, erro.get());
  }
}

const char* motivo_fim(WebKitWebProcessTerminationReason motivo) {
  switch (motivo) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  return "ended";
}

// The page's web process ended, whatever the reason: the window still shows its last frame,
// and its close button went with the page. A fresh start page brings them back; a page that
// keeps ending closes the window and ends the launcher. A command still running answers a page
// that is gone, which drops the answer, and its events reach the new page once it listens.
void ao_terminar_processo_web(WebKitWebView* webview, WebKitWebProcessTerminationReason motivo,
                              gpointer dados) {
  auto* eu = static_cast<Casca::Interno*>(dados);
  eu->ouvintes.clear();  // they lived in the page
  if (eu->recargas.recarregar(LimiteRecargas::Relogio::now())) {
    webkit_web_view_load_uri(webview, eu->pagina_inicial.c_str());
    return;
  }
  std::fprintf(
      stderr,
      "falha na página do launcher: the web process ended %d times within %lld s, the last time it %s\n",
      LimiteRecargas::MAXIMO + 1, static_cast<long long>(LimiteRecargas::JANELA.count()), motivo_fim(motivo));
  eu->codigo_saida = 1;
  if (eu->janela) gtk_widget_hide(eu->janela);
  gtk_main_quit();
}

// Closing the window ends the launcher: the window goes away at once and the loop ends. The
// web view is left to the process's exit, since tearing it down first kept the process alive
// for up to seconds after its window was gone.
gboolean ao_fechar(GtkWidget* janela, GdkEvent*, gpointer) {
  gtk_widget_hide(janela);
  gtk_main_quit();
  return TRUE;
}

void ao_destruir(GtkWidget*, gpointer dados) {
  auto* eu = static_cast<Casca::Interno*>(dados);
  eu->janela = nullptr;
  eu->webview = nullptr;
  gtk_main_quit();
}

}  // namespace

std::expected<void, std::string> Casca::Interno::preparar_web() {
  // With no place of its own the page still runs, keeping its data in memory only. Only the
  // no-home fallback in the temporary folder can be refused: when the way to it fails, the base
  // folder is refused too and the commands tell the player why; when only this folder is (its
  // name taken by something else), nothing says so and the page keeps nothing between runs.
  const auto dados = pasta_dados_web(contexto.configuracao.identidade.identificador);
  const auto dados_txt = dados ? dados->string() : "", cache_txt = dados ? (*dados / "cache").string() : "";
  gtk::GObjectPtr<WebKitWebsiteDataManager> gerente(
      dados ? webkit_website_data_manager_new("base-data-directory", dados_txt.c_str(),
                                              "base-cache-directory", cache_txt.c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral());
  if (!gerente) return std::unexpected("cannot create the web view's data manager");
  contexto_web.reset(webkit_web_context_new_with_website_data_manager(gerente.get()));
  if (!contexto_web) return std::unexpected("cannot create the web view's context");
  const std::string esquema(ESQUEMA_APLICACAO);
  auto* seguranca = webkit_web_context_get_security_manager(contexto_web.get());
  webkit_security_manager_register_uri_scheme_as_secure(seguranca, esquema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, esquema.c_str());
  webkit_web_context_register_uri_scheme(contexto_web.get(), esquema.c_str(), ao_pedido, this, nullptr);
  contexto.ativos->iniciar();
  if (contexto.icone_padrao) {
    const auto& icone = *contexto.icone_padrao;
    gtk::GBytesPtr pixels(g_bytes_new(icone.rgba.data(), icone.rgba.size()));
    gtk::GObjectPtr<GdkPixbuf> imagem(gdk_pixbuf_new_from_bytes(
        pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, icone.largura, icone.altura, icone.largura * 4));
    gtk_window_set_default_icon(imagem.get());
  }
  return {};
}

void Casca::Interno::criar_janelas() {
  for (const auto& cfg : contexto.configuracao.janelas) {
    if (!cfg.criar_no_inicio || janela) continue;  // this shell runs one window
    rotulo_janela = cfg.rotulo;
    janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* w = GTK_WINDOW(janela);
    gtk_window_set_title(w, cfg.titulo.c_str());
    gtk_window_set_resizable(w, cfg.redimensionavel);
    gtk_window_set_decorated(w, cfg.decoracoes);
    gtk_window_set_deletable(w, cfg.fechavel);
    gtk_window_set_skip_taskbar_hint(w, cfg.fora_da_barra_de_tarefas);
    gtk_window_set_keep_above(w, cfg.sempre_no_topo);
    gtk_window_set_accept_focus(w, cfg.foco);
    if (cfg.centralizada) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    GdkRGBA fundo;
    gdk_rgba_parse(&fundo, COR_FUNDO_PAGINA);
    gtk::GObjectPtr<GtkCssProvider> estilo(gtk_css_provider_new());
    const std::string css = std::string("window { background-color: ") + COR_FUNDO_PAGINA + "; }";
    gtk_css_provider_load_from_data(estilo.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(janela), GTK_STYLE_PROVIDER(estilo.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    gtk::GObjectPtr<WebKitUserContentManager> conteudo(webkit_user_content_manager_new());
    std::vector<std::string> scripts{script_nucleo(chave, cfg.rotulo)};
    scripts.insert(scripts.end(), contexto.scripts_pagina.begin(), contexto.scripts_pagina.end());
    for (const auto& s : scripts) {
      gtk::ScriptPtr script(webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                   nullptr));
      webkit_user_content_manager_add_script(conteudo.get(), script.get());
    }
    g_signal_connect(conteudo.get(), "script-message-with-reply-received::casca", G_CALLBACK(ao_mensagem),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(conteudo.get(), "casca", nullptr);

    webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_web.get(),
                                           "user-content-manager", conteudo.get(), nullptr));
    auto* ajustes = webkit_web_view_get_settings(webview);
    webkit_settings_set_enable_developer_extras(ajustes, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
    webkit_web_view_set_background_color(webview, &fundo);
    g_signal_connect(webview, "decide-policy", G_CALLBACK(ao_decidir), this);
    g_signal_connect(webview, "create", G_CALLBACK(ao_criar_webview), this);
    g_signal_connect(webview, "button-press-event", G_CALLBACK(ao_clicar), this);
    g_signal_connect(webview, "load-changed", G_CALLBACK(ao_carregar), this);
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(ao_terminar_processo_web), this);
    // A window that cannot be resized takes its size from its content.
    if (cfg.redimensionavel)
      gtk_window_set_default_size(w, cfg.largura, cfg.altura);
    else
      gtk_widget_set_size_request(GTK_WIDGET(webview), cfg.largura, cfg.altura);
    gtk_container_add(GTK_CONTAINER(janela), GTK_WIDGET(webview));
    g_signal_connect(janela, "delete-event", G_CALLBACK(ao_fechar), this);
    g_signal_connect(janela, "destroy", G_CALLBACK(ao_destruir), this);

    pagina_inicial = std::string(ORIGEM_APLICACAO) + "/" + cfg.pagina;
    webkit_web_view_load_uri(webview, pagina_inicial.c_str());
    if (cfg.visivel) gtk_widget_show_all(janela);
  }
}

}  // namespace qv::casca
