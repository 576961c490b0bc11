// The shell's plugin commands that the page relies on, and the cheap window and app queries.
#include <string>

#include "casca/gtk/interno.hpp"
#include "casca/nucleo/scripts_pagina.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/json/leitor.hpp"

namespace qv::casca {

namespace {

constexpr std::string_view VERSAO_CASCA = "1.0.0";

using Resultado = std::expected<std::string, std::string>;

// The event name and handler id of listen/unlisten/emit, and the payload's raw JSON.
struct ArgumentosEvento {
  std::string evento;
  std::uint64_t id = 0;
  std::string payload = "null";
};

std::expected<ArgumentosEvento, std::string> ler_argumentos_evento(std::string_view json,
                                                                   std::string_view campo_id) {
  ArgumentosEvento a;
  json::Leitor leitor(json);
  // Listen carries the handler id, unlisten the event id; emit carries neither.
  const json::Campo campos[] = {
      json::campo_texto("event", true, a.evento),
      json::campo_u64(campo_id.empty() ? "handler" : campo_id, !campo_id.empty(), a.id),
      json::campo("payload", false, a.payload, [](json::Leitor& l) { return l.pular(); }),
  };
  if (auto r = json::ler_registro(leitor, "struct EventArgs", campos); !r) return std::unexpected(r.error());
  if (!nome_evento_valido(a.evento))
    return std::unexpected("invalid event name `" + a.evento +
                           "`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed");
  return a;
}

std::string booleano(bool b) { return b ? "true" : "false"; }
std::string tamanho(int l, int a) {
  return "{\"width\":" + std::to_string(l) + ",\"height\":" + std::to_string(a) + "}";
}
std::string posicao(int x, int y) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

}  // namespace

Resultado Casca::Interno::executar_plugin(const std::string& plugin, const std::string& comando,
                                          const std::string& argumentos) {
  const auto* cfg = contexto.configuracao.janelas.empty() ? nullptr : &contexto.configuracao.janelas.front();
  auto* w = janela ? GTK_WINDOW(janela) : nullptr;
  GdkWindow* gw = janela ? gtk_widget_get_window(janela) : nullptr;
  const GdkWindowState estado = gw ? gdk_window_get_state(gw) : GdkWindowState{};
  const int escala = janela ? gtk_widget_get_scale_factor(janela) : 1;

  if (plugin == "event") {
    if (comando == "listen" || comando == "unlisten") {
      auto a = ler_argumentos_evento(argumentos, comando == "listen" ? "handler" : "eventId");
      if (!a) return std::unexpected(a.error());
      if (comando == "listen") {
        ouvintes[a->evento].insert(a->id);
        return std::to_string(a->id);
      }
      ouvintes[a->evento].erase(a->id);
      return "null";
    }
    if (comando == "emit" || comando == "emit_to") {
      auto a = ler_argumentos_evento(argumentos, "");
      if (!a) return std::unexpected(a.error());
      dono->emitir(a->evento, a->payload);
      return "null";
    }
  }
  if (plugin == "window") {
    if (!w) return std::unexpected("window not found");
    if (comando == "minimize") return gtk_window_iconify(w), "null";
    if (comando == "close") return gtk_window_close(w), "null";
    if (comando == "start_dragging") {
      if (ultimo_clique.botao == 0) return std::unexpected("no pointer press to drag from");
      gtk_window_begin_move_drag(w, static_cast<gint>(ultimo_clique.botao),
                                 static_cast<gint>(ultimo_clique.x), static_cast<gint>(ultimo_clique.y),
                                 ultimo_clique.tempo);
      return "null";
    }
    if (comando == "internal_toggle_maximize") {
      // A window that is neither resizable nor maximizable stays as it is.
      if (cfg && cfg->redimensionavel && cfg->maximizavel) {
        if (gtk_window_is_maximized(w))
          gtk_window_unmaximize(w);
        else
          gtk_window_maximize(w);
      }
      return "null";
    }
    int l = 0, a = 0, x = 0, y = 0;
    gtk_window_get_size(w, &l, &a);
    gtk_window_get_position(w, &x, &y);
    if (comando == "title") return json::texto(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    if (comando == "is_decorated") return booleano(gtk_window_get_decorated(w));
    if (comando == "is_resizable") return booleano(gtk_window_get_resizable(w));
    if (comando == "is_maximizable") return booleano(cfg && cfg->maximizavel && cfg->redimensionavel);
    if (comando == "is_minimizable") return booleano(!cfg || cfg->minimizavel);
    if (comando == "is_closable") return booleano(gtk_window_get_deletable(w));
    if (comando == "is_visible") return booleano(gtk_widget_get_visible(janela));
    if (comando == "is_focused") return booleano(gtk_window_is_active(w));
    if (comando == "is_enabled") return booleano(gtk_widget_get_sensitive(janela));
    if (comando == "is_maximized") return booleano(estado & GDK_WINDOW_STATE_MAXIMIZED);
    if (comando == "is_minimized") return booleano(estado & GDK_WINDOW_STATE_ICONIFIED);
    if (comando == "is_fullscreen") return booleano(estado & GDK_WINDOW_STATE_FULLSCREEN);
    if (comando == "is_always_on_top") return booleano(estado & GDK_WINDOW_STATE_ABOVE);
    if (comando == "scale_factor") return std::to_string(escala);
    if (comando == "inner_size" || comando == "outer_size") return tamanho(l * escala, a * escala);
    if (comando == "inner_position" || comando == "outer_position") return posicao(x * escala, y * escala);
    if (comando == "get_all_windows") return "[" + json::texto(rotulo_janela) + "]";
  }
  if (plugin == "webview" && comando == "get_all_webviews")
    return "[{\"label\":" + json::texto(rotulo_janela) + ",\"windowLabel\":" + json::texto(rotulo_janela) +
           "}]";
  if (plugin == "app") {
    const auto& id = contexto.configuracao.identidade;
    if (comando == "name") return json::texto(contexto.pacote.nome);
    if (comando == "version") return json::texto(contexto.pacote.versao.texto());
    if (comando == "identifier") return json::texto(id.identificador);
    if (comando == "casca_version") return json::texto(VERSAO_CASCA);
    if (comando == "supports_multiple_windows") return "false";
  }
  return std::unexpected("Command plugin:" + plugin + "|" + comando + " is not provided by this shell");
}

}  // namespace qv::casca
