// The shell's own plugin permission manifests. Every command gets an "allow-" and a "deny-"
// permission (underscores written as hyphens); "default" is each plugin's safe set.
#include <initializer_list>
#include <string_view>

#include "casca/nucleo/acl.hpp"

namespace qv::casca {

namespace {

// "set_title" becomes "set-title", so permission "allow-set-title" still grants the command
// "set_title" itself.
std::string hifenizar(std::string_view comando) {
  std::string s(comando);
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

// Every command in either list gets an "allow-" and a "deny-" permission naming that command
// alone, but only `padrao` feeds "default". For example, manifesto({"emit"}, {"x"}) yields
// allow-emit, deny-emit, allow-x and deny-x, with default = {allow-emit}.
ManifestoPermissoes manifesto(std::initializer_list<std::string_view> padrao,
                              std::initializer_list<std::string_view> outros) {
  ManifestoPermissoes m;
  // Created even when `padrao` is empty, so every manifest built here has a "default" set that
  // "core:default" can reach.
  auto& conjunto_padrao = m.conjuntos["default"];
  for (const auto lista : {padrao, outros})
    for (const auto comando : lista) {
      m.permissoes["allow-" + hifenizar(comando)] = Permissao{{std::string(comando)}, {}};
      m.permissoes["deny-" + hifenizar(comando)] = Permissao{{}, {std::string(comando)}};
    }
  for (const auto comando : padrao) conjunto_padrao.push_back("allow-" + hifenizar(comando));
  return m;
}

}  // namespace

// Keys are the manifest names that `resolver_capacidade` looks up. Because names split at the last
// colon, "core:app:default" resolves to manifest "core:app", set "default", and its commands are
// prefixed "plugin:app|".
std::map<std::string, ManifestoPermissoes> manifestos_da_casca() {
  std::map<std::string, ManifestoPermissoes> m;
  // "core" holds only this set and no permissions; granting "core:default" expands to all nine
  // defaults listed.
  m["core"].conjuntos["default"] = {"core:path:default",      "core:event:default", "core:window:default",
                                    "core:webview:default",   "core:app:default",   "core:image:default",
                                    "core:resources:default", "core:menu:default",  "core:tray:default"};
  // The default grants the query commands; hiding, showing, exiting, restarting and data-store
  // removal need their own "allow-" permission.
  m["core:app"] =
      manifesto({"bundle_type", "casca_version", "identifier", "name", "register_listener", "remove_listener",
                 "supports_multiple_windows", "version"},
                {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
                 "remove_data_store", "restart", "set_app_theme", "set_dock_visibility"});
  // Every event command is in the default set, and the same holds for the image, menu, path,
  // resources and tray manifests below.
  m["core:event"] = manifesto({"emit", "emit_to", "listen", "unlisten"}, {});
  m["core:image"] = manifesto({"from_bytes", "from_path", "new", "rgba", "size"}, {});
  m["core:menu"] = manifesto({"append",
                              "create_default",
                              "get",
                              "insert",
                              "is_checked",
                              "is_enabled",
                              "items",
                              "new",
                              "popup",
                              "prepend",
                              "remove",
                              "remove_at",
                              "set_accelerator",
                              "set_as_app_menu",
                              "set_as_help_menu_for_nsapp",
                              "set_as_window_menu",
                              "set_as_windows_menu_for_nsapp",
                              "set_checked",
                              "set_enabled",
                              "set_icon",
                              "set_text",
                              "text"},
                             {});
  m["core:path"] = manifesto(
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
      {});
  m["core:resources"] = manifesto({"close"}, {});
  m["core:tray"] = manifesto({"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
                             {});
  // The default covers listing, position, size and the devtools toggle; creating, closing,
  // printing and changing a web view each need an explicit grant.
  m["core:webview"] = manifesto(
      {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
       "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
       "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"});
  // The default is the query commands plus the internal maximize toggle; each change to a window,
  // such as "core:window:allow-close", must be granted on its own.
  m["core:window"] =
      manifesto({"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                 "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                 "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                 "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                 "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                 "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                 "scale_factor",       "scene_identifier",   "theme",           "title"},
                {"center",
                 "close",
                 "create",
                 "destroy",
                 "hide",
                 "maximize",
                 "minimize",
                 "request_user_attention",
                 "set_always_on_bottom",
                 "set_always_on_top",
                 "set_closable",
                 "set_content_protected",
                 "set_cursor_grab",
                 "set_cursor_icon",
                 "set_cursor_position",
                 "set_cursor_visible",
                 "set_decorations",
                 "set_effects",
                 "set_enabled",
                 "set_focus",
                 "set_fullscreen",
                 "set_icon",
                 "set_ignore_cursor_events",
                 "set_max_size",
                 "set_maximizable",
                 "set_min_size",
                 "set_minimizable",
                 "set_position",
                 "set_progress_bar",
                 "set_resizable",
                 "set_shadow",
                 "set_size",
                 "set_skip_taskbar",
                 "set_theme",
                 "set_title",
                 "set_title_bar_style",
                 "set_visible_on_all_workspaces",
                 "show",
                 "start_dragging",
                 "start_resize_dragging",
                 "toggle_maximize",
                 "unmaximize",
                 "unminimize"});
  // "updater" has no "core:" prefix, so its commands are checked as "plugin:updater|check" and the
  // like; all four are in its default set.
  m["updater"] = manifesto({"check", "download", "download_and_install", "install"}, {});
  return m;
}

}  // namespace qv::casca
