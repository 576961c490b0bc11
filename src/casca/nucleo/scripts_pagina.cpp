#include "casca/nucleo/scripts_pagina.hpp"

#include "patcher/json/escritor.hpp"

namespace qv::casca {

namespace {

// Replies come back as {"ok":true,"valor":<result>} or {"ok":false,"erro":<error text>}.
// Events arrive through __casca_entregar, which only the shell calls.
//
// The key is the argument of the call at the very end, so it is in no function's text
// (toString shows none) and lives only in this closure. The send is bound here, at document
// start before any page script runs, so a script that replaces postMessage later never sees
// a message. A page script thus cannot learn the key, nor can a sub-frame, which has the
// message handler of its own but not this script.
constexpr std::string_view NUCLEO = R"JS(((chave) => {
  if (window.casca) return;
  const canal = window.webkit.messageHandlers.casca;
  const enviar = canal.postMessage.bind(canal);
  const invoke = (cmd, args = {}) =>
    enviar({ cmd, args, chave }).then((texto) => {
      const r = JSON.parse(texto);
      if (r.ok) return r.valor;
      throw r.erro;
    });
  const ouvintes = new Map();
  let proximo = 1;
  const listen = (event, handler) => {
    const id = proximo++;
    ouvintes.set(id, { event, handler });
    return invoke('plugin:event|listen', { event, handler: id }).then(
      () => () => {
        ouvintes.delete(id);
        return invoke('plugin:event|unlisten', { event, eventId: id });
      },
      (erro) => {
        ouvintes.delete(id);
        throw erro;
      });
  };
  Object.defineProperty(window, '__casca_entregar', {
    value: (event, payload) => {
      for (const [id, o] of ouvintes) if (o.event === event) o.handler({ event, id, payload });
    },
  });
  const janela = {
    label: ROTULO,
    minimize: () => invoke('plugin:window|minimize', { label: ROTULO }),
    close: () => invoke('plugin:window|close', { label: ROTULO }),
    startDragging: () => invoke('plugin:window|start_dragging', { label: ROTULO }),
  };
  window.casca = {
    core: { invoke },
    event: {
      listen,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    },
    window: { getCurrentWindow: () => janela },
  };
  document.addEventListener('mousedown', (e) => {
    const alvo = e.target;
    if (e.button !== 0 || !(alvo instanceof Element) || alvo.getAttribute('data-casca-drag-region') !== '') return;
    e.preventDefault();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, { label: ROTULO }).catch(() => {});
  });
})(CHAVE);
)JS";

constexpr std::string_view UPDATER = R"JS((() => {
  if (!window.casca) return;
  const invoke = window.casca.core.invoke;
  window.casca.updater = {
    check: (opcoes = {}) => invoke('plugin:updater|check', opcoes),
    download: (opcoes = {}) => invoke('plugin:updater|download', opcoes),
    install: (opcoes = {}) => invoke('plugin:updater|install', opcoes),
    downloadAndInstall: (opcoes = {}) => invoke('plugin:updater|download_and_install', opcoes),
  };
})();
)JS";

void substituir(std::string& texto, std::string_view marca, const std::string& valor) {
  for (auto pos = texto.find(marca); pos != std::string::npos; pos = texto.find(marca, pos + valor.size()))
    texto.replace(pos, marca.size(), valor);
}

}  // namespace

std::string script_nucleo(std::string_view chave, std::string_view rotulo) {
  std::string s(NUCLEO);
  substituir(s, "CHAVE", json::texto(chave));
  substituir(s, "ROTULO", json::texto(rotulo));
  return s;
}

std::string script_updater() { return std::string(UPDATER); }

bool nome_evento_valido(std::string_view nome) {
  if (nome.empty()) return false;
  for (const unsigned char c : nome) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qv::casca
