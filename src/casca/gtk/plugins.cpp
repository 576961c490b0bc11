// The shell's plugin commands that the page relies on, and the cheap window and app queries.
#include <algorithm>
#include <iterator>
#include <string>

#include "casca/gtk/interno.hpp"
#include "casca/nucleo/scripts_pagina.hpp"
#include "patcher/json/escritor.hpp"
#include "patcher/json/leitor.hpp"

namespace qv::casca {

namespace {

// The shell's own version, handed to the page as a JSON string by the app|casca_version command.
constexpr std::string_view VERSAO_CASCA = "1.0.0";

using Resultado = std::expected<std::string, std::string>;

// The event name and handler id of listen/unlisten/emit, and the payload's raw JSON.
struct ArgumentosEvento {
  std::string evento;
  std::uint64_t id = 0;
  // Stays the JSON literal null when the call has no payload field, so an emit without a payload
  // still passes valid JSON on.
  std::string payload = "null";
};

// The id field's name comes from the caller: "handler" for listen and "eventId" for unlisten, both
// required. An empty name stands for emit: the field is then looked up as an optional "handler",
// and the id stays 0.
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
  // A reading failure is returned unchanged, so the page gets the reader's own message.
  if (auto r = json::ler_registro(leitor, "struct EventArgs", campos); !r) return std::unexpected(r.error());
  // The name is checked only after the whole record has been read, so a malformed record reports
  // its reading error first.
  if (!nome_evento_valido(a.evento))
    return std::unexpected("invalid event name `" + a.evento +
                           "`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed");
  return a;
}

std::string booleano(bool b) { return b ? "true" : "false"; }
// Writes a JSON object with width and height fields; the window size commands use it.
std::string tamanho(int l, int a) {
  std::string saida;
  json::Objeto(saida).numero("width", l).numero("height", a).fechar();
  return saida;
}
std::string posicao(int x, int y) {
  std::string saida;
  json::Objeto(saida).numero("x", x).numero("y", y).fechar();
  return saida;
}

// What a command's body works on: the shell, the call's arguments and, for the window's
// commands, the window with its state as it is now.
struct Alvo {
  // The shell itself, used by commands that reach listeners, the owner or the configuration.
  Casca::Interno& casca;
  std::string_view argumentos;
  const ConfiguracaoJanela* cfg;  // the configured window, if any
  GtkWindow* w;                   // null before the window exists
  // Read once per call in executar_plugin, so the state flag commands all see the same snapshot.
  GdkWindowState estado;
  // The window's scale factor; 1 when there is no window.
  int escala;
};

// Whether a command can run before the window exists.
enum class Precisa { nada, janela };

// One table row per command. The body is a plain function pointer, so captureless lambdas convert
// to it and the table can stay constexpr.
struct ComandoPlugin {
  std::string_view nome;  // "<plugin>|<command>"
  Precisa precisa;
  Resultado (*corpo)(Alvo&);
};

// Adds the id to the event's set. Listening twice with the same id keeps a single entry. The reply
// is the id as text: handler 7 answers "7".
Resultado ouvir(Alvo& a) {
  auto e = ler_argumentos_evento(a.argumentos, "handler");
  if (!e) return std::unexpected(e.error());
  a.casca.ouvintes[e->evento].insert(e->id);
  return std::to_string(e->id);
}

// Removing an id that is not there does nothing. Because the map is indexed with [], an event name
// never seen before is left with an empty set.
Resultado deixar_de_ouvir(Alvo& a) {
  auto e = ler_argumentos_evento(a.argumentos, "eventId");
  if (!e) return std::unexpected(e.error());
  a.casca.ouvintes[e->evento].erase(e->id);
  return "null";
}

// Hands the event to the owner's emitir and drops its bool result. event|emit_to also uses this
// body, so it reads the same fields as emit.
Resultado emitir(Alvo& a) {
  auto e = ler_argumentos_evento(a.argumentos, "");
  if (!e) return std::unexpected(e.error());
  a.casca.dono->emitir(e->evento, e->payload);
  return "null";
}

// Starts a window move from the last press recorded by the web view's button-press handler. Its
// root coordinates are truncated to whole pixels. A button of 0 means no press has been recorded
// yet.
Resultado arrastar(Alvo& a) {
  const auto& clique = a.casca.ultimo_clique;
  if (clique.botao == 0) return std::unexpected("no pointer press to drag from");
  gtk_window_begin_move_drag(a.w, static_cast<gint>(clique.botao), static_cast<gint>(clique.x),
                             static_cast<gint>(clique.y), clique.tempo);
  return "null";
}

// Flips between maximized and not, based on what GTK reports right now.
Resultado alternar_maximizar(Alvo& a) {
  // A window that is neither resizable nor maximizable stays as it is.
  if (a.cfg && a.cfg->redimensionavel && a.cfg->maximizavel) {
    if (gtk_window_is_maximized(a.w))
      gtk_window_unmaximize(a.w);
    else
      gtk_window_maximize(a.w);
  }
  return "null";
}

// GTK gives the size in logical units, and it is multiplied by the scale factor. For example,
// 800x600 at scale 2 answers width 1600 and height 1200. inner_size and outer_size both use this
// body, so they give the same answer.
Resultado tamanho_janela(Alvo& a) {
  int l = 0, h = 0;
  gtk_window_get_size(a.w, &l, &h);
  return tamanho(l * a.escala, h * a.escala);
}

// Scaled the same way as the size. inner_position and outer_position share this body.
Resultado posicao_janela(Alvo& a) {
  int x = 0, y = 0;
  gtk_window_get_position(a.w, &x, &y);
  return posicao(x * a.escala, y * a.escala);
}

GtkWidget* widget(Alvo& a) { return GTK_WIDGET(a.w); }

// Commands marked Precisa::nada still run when no window exists, so their bodies must not touch
// a.w.
constexpr ComandoPlugin COMANDOS_PLUGIN[] = {
    {"event|listen", Precisa::nada, ouvir},
    {"event|unlisten", Precisa::nada, deixar_de_ouvir},
    {"event|emit", Precisa::nada, emitir},
    {"event|emit_to", Precisa::nada, emitir},
    {"window|minimize", Precisa::janela,
     [](Alvo& a) -> Resultado { return gtk_window_iconify(a.w), "null"; }},
    {"window|close", Precisa::janela, [](Alvo& a) -> Resultado { return gtk_window_close(a.w), "null"; }},
    {"window|start_dragging", Precisa::janela, arrastar},
    {"window|internal_toggle_maximize", Precisa::janela, alternar_maximizar},
    {"window|title", Precisa::janela,
     [](Alvo& a) -> Resultado {
       const char* titulo = gtk_window_get_title(a.w);
       return json::texto(titulo ? titulo : "");
     }},
    {"window|is_decorated", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(gtk_window_get_decorated(a.w)); }},
    {"window|is_resizable", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(gtk_window_get_resizable(a.w)); }},
    {"window|is_maximizable", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(a.cfg && a.cfg->maximizavel && a.cfg->redimensionavel); }},
    {"window|is_minimizable", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(!a.cfg || a.cfg->minimizavel); }},
    {"window|is_closable", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(gtk_window_get_deletable(a.w)); }},
    {"window|is_visible", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(gtk_widget_get_visible(widget(a))); }},
    {"window|is_focused", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(gtk_window_is_active(a.w)); }},
    {"window|is_enabled", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(gtk_widget_get_sensitive(widget(a))); }},
    {"window|is_maximized", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(a.estado & GDK_WINDOW_STATE_MAXIMIZED); }},
    {"window|is_minimized", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(a.estado & GDK_WINDOW_STATE_ICONIFIED); }},
    {"window|is_fullscreen", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(a.estado & GDK_WINDOW_STATE_FULLSCREEN); }},
    {"window|is_always_on_top", Precisa::janela,
     [](Alvo& a) -> Resultado { return booleano(a.estado & GDK_WINDOW_STATE_ABOVE); }},
    {"window|scale_factor", Precisa::janela, [](Alvo& a) -> Resultado { return std::to_string(a.escala); }},
    {"window|inner_size", Precisa::janela, tamanho_janela},
    {"window|outer_size", Precisa::janela, tamanho_janela},
    {"window|inner_position", Precisa::janela, posicao_janela},
    {"window|outer_position", Precisa::janela, posicao_janela},
    {"window|get_all_windows", Precisa::janela,
     [](Alvo& a) -> Resultado { return "[" + json::texto(a.casca.rotulo_janela) + "]"; }},
    {"webview|get_all_webviews", Precisa::nada,
     [](Alvo& a) -> Resultado {
       // Lists the one web view, labelled the same as its window.
       const auto& rotulo = a.casca.rotulo_janela;
       std::string saida = "[";
       json::Objeto(saida).texto("label", rotulo).texto("windowLabel", rotulo).fechar();
       return saida + "]";
     }},
    {"app|name", Precisa::nada,
     [](Alvo& a) -> Resultado { return json::texto(a.casca.contexto.pacote.nome); }},
    {"app|version", Precisa::nada,
     [](Alvo& a) -> Resultado { return json::texto(a.casca.contexto.pacote.versao.texto()); }},
    {"app|identifier", Precisa::nada,
     [](Alvo& a) -> Resultado {
       return json::texto(a.casca.contexto.configuracao.identidade.identificador);
     }},
    {"app|casca_version", Precisa::nada, [](Alvo&) -> Resultado { return json::texto(VERSAO_CASCA); }},
    {"app|supports_multiple_windows", Precisa::nada, [](Alvo&) -> Resultado { return "false"; }},
};

}  // namespace

Resultado Casca::Interno::executar_plugin(const std::string& plugin, const std::string& comando,
                                          const std::string& argumentos) {
  const std::string nome = plugin + "|" + comando;
  // Looks up the row with a linear search on the full "<plugin>|<command>" name. For example,
  // plugin "window" and command "title" find the window|title row.
  const auto* linha = std::ranges::find(COMANDOS_PLUGIN, nome, &ComandoPlugin::nome);
  if (linha == std::end(COMANDOS_PLUGIN))
    return std::unexpected("Command plugin:" + nome + " is not provided by this shell");
  GdkWindow* gw = janela ? gtk_widget_get_window(janela) : nullptr;
  // cfg is the first configured window, or null when none is configured. The window-dependent
  // fields fall back to null, an empty state and scale 1.
  Alvo alvo{.casca = *this,
            .argumentos = argumentos,
            .cfg = contexto.configuracao.janelas.empty() ? nullptr : &contexto.configuracao.janelas.front(),
            .w = janela ? GTK_WINDOW(janela) : nullptr,
            .estado = gw ? gdk_window_get_state(gw) : GdkWindowState{},
            .escala = janela ? gtk_widget_get_scale_factor(janela) : 1};
  // This check runs after Alvo has been built. Rows marked Precisa::janela never reach their body
  // without a window, so those bodies can use a.w directly.
  if (linha->precisa == Precisa::janela && !alvo.w) return std::unexpected("window not found");
  return linha->corpo(alvo);
}

}  // namespace qv::casca
