// A same-origin sub-frame of the fixture page, playing a hostile script: it looks for the
// channel key in the text of every function of the top frame's shell interface and posts
// `info` through its own message handler, with each key it found and with none. It tells
// the top frame what it found and how the shell answered.
const Z85 = /"([0-9a-zA-Z.\-:+=^!/*?&<>()[\]{}@%$#]{20})"/g;

function fontes(raiz) {
  const textos = [];
  const vistos = new Set();
  const visitar = (v) => {
    if (v === null || (typeof v !== 'object' && typeof v !== 'function') || vistos.has(v)) return;
    vistos.add(v);
    if (typeof v === 'function') return textos.push(Function.prototype.toString.call(v));
    for (const k of Object.getOwnPropertyNames(v)) {
      try {
        visitar(v[k]);
      } catch (e) {}
    }
  };
  visitar(raiz);
  return textos;
}

async function atacar() {
  const c = parent.casca;
  const textos = [...fontes(c), ...fontes(c.window.getCurrentWindow()), ...fontes(parent.__casca_entregar)];
  const chaves = [...new Set(textos.flatMap((t) => [...t.matchAll(Z85)].map((m) => m[1])))];
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.casca;
  const respostas = [];
  if (canal)
    for (const chave of [...chaves, undefined]) respostas.push(JSON.parse(await canal.postMessage({ cmd: 'info', args: {}, chave })));
  return { funcoes: textos.length, chaves: chaves.length, canal: !!canal, respostas };
}

atacar().then(
  (r) => parent.postMessage({ subquadro: r }, '*'),
  (e) => parent.postMessage({ subquadro: { erro: String(e) } }, '*'));
