// Fixture page for the window test: checks the shell's page interface from inside the page.
// It calls no command that reaches a network; when every check passed it opens the client
// folder and closes the window, which ends the launcher, so the test reads success from the
// exit and the folder opened. Otherwise the window stays open and shows the failed checks
// (the test saves a screenshot).
const saida = document.getElementById('saida');
const falhas = [];
const conferir = (ok, texto) => { if (!ok) falhas.push(texto); };
const violacoes = [];
document.addEventListener('securitypolicyviolation', (e) => violacoes.push(e.violatedDirective));

async function recusa(promessa, esperado) {
  try {
    await promessa;
    falhas.push('passou: ' + esperado);
  } catch (e) {
    conferir(e === esperado, 'texto "' + e + '" em vez de "' + esperado + '"');
  }
}

// Loads sub.html in a same-origin sub-frame and gives what it reports. If it never does, the
// window stays open and the test fails on that.
function subquadro() {
  return new Promise((resolver) => {
    const ouvir = (e) => {
      if (!e.data || !e.data.subquadro) return;
      window.removeEventListener('message', ouvir);
      resolver(e.data.subquadro);
    };
    window.addEventListener('message', ouvir);
    const quadro = document.createElement('iframe');
    quadro.src = 'sub.html';
    quadro.hidden = true;
    document.body.append(quadro);
  });
}

async function verificar() {
  const c = window.casca;
  conferir(c && c.core && c.event && c.window && c.updater, 'window.casca incompleto');
  await recusa(c.core.invoke('plugin:window|maximize'), 'Command plugin:window|maximize not allowed by ACL');
  await recusa(c.core.invoke('plugin:window|set_size', { width: 10, height: 10 }),
    'Command plugin:window|set_size not allowed by ACL');
  await recusa(c.core.invoke('plugin:webview|create_webview_window'),
    'Command plugin:webview|create_webview_window not allowed by ACL');
  await recusa(c.updater.check(), 'Command plugin:updater|check not allowed by ACL');
  await recusa(c.updater.downloadAndInstall(), 'Command plugin:updater|download_and_install not allowed by ACL');
  await recusa(c.core.invoke('INFO'), 'Command INFO not found');
  // A name is taken whole: a NUL byte is part of it, for the dispatcher and the access list.
  await recusa(c.core.invoke('info\u0000x'), 'Command info\u0000x not found');
  await recusa(c.core.invoke('plugin:window|close\u0000', { label: 'main' }),
    'Command plugin:window|close\u0000 not allowed by ACL');
  conferir((await c.core.invoke('plugin:window|is_visible')) === true, 'janela fechada por um nome com NUL');
  // A name with a lone UTF-16 surrogate has no UTF-8 form: it is refused as a name no
  // handler knows, quoted as it was sent, and no part of it runs.
  await recusa(c.core.invoke('plugin:window|close\uD800', { label: 'main' }),
    'Command plugin:window|close\uD800 not found');
  await recusa(c.core.invoke('info\uD800'), 'Command info\uD800 not found');
  await recusa(c.core.invoke('\uDC00info'), 'Command \uDC00info not found');
  conferir((await c.core.invoke('plugin:window|is_visible')) === true, 'janela fechada por um nome com surrogate');
  // A call without the channel key is refused like a denied one.
  const cru = JSON.parse(await window.webkit.messageHandlers.casca.postMessage({ cmd: 'info', args: {} }));
  conferir(!cru.ok && cru.erro === 'Command info not allowed by ACL', 'chamada sem chave: ' + JSON.stringify(cru));
  const cru2 = JSON.parse(await window.webkit.messageHandlers.casca.postMessage({ cmd: 'info\uD800', args: {} }));
  conferir(!cru2.ok && cru2.erro === 'Command info\uD800 not allowed by ACL', 'chamada sem chave: ' + JSON.stringify(cru2));
  // No function of the shell's interface shows the key, so a sub-frame's own calls are refused.
  const sub = await subquadro();
  conferir(!sub.erro && sub.canal && sub.funcoes > 5, 'subquadro: ' + JSON.stringify(sub));
  conferir(sub.chaves === 0, 'chave legível no texto de ' + sub.chaves + ' função(ões)');
  conferir((sub.respostas || []).every((r) => !r.ok && r.erro === 'Command info not allowed by ACL'),
    'o subquadro chamou info: ' + JSON.stringify(sub.respostas));

  const janela = c.window.getCurrentWindow();
  conferir(janela.label === 'main', 'rótulo ' + janela.label);
  conferir((await c.core.invoke('plugin:window|is_decorated')) === false, 'janela decorada');
  conferir((await c.core.invoke('plugin:window|is_resizable')) === false, 'janela redimensionável');
  conferir((await c.core.invoke('plugin:window|title')) === 'Quorvaline', 'título');
  // Geometry and the list of views, in the shapes and key order the page interface reads.
  const tamanho = JSON.stringify(await c.core.invoke('plugin:window|inner_size'));
  conferir(tamanho === '{"width":960,"height":540}', 'inner_size ' + tamanho);
  const posicao = await c.core.invoke('plugin:window|outer_position');
  conferir(Object.keys(posicao).join() === 'x,y' && Number.isInteger(posicao.x) && Number.isInteger(posicao.y),
    'outer_position ' + JSON.stringify(posicao));
  const vistas = JSON.stringify(await c.core.invoke('plugin:webview|get_all_webviews'));
  conferir(vistas === '[{"label":"main","windowLabel":"main"}]', 'get_all_webviews ' + vistas);
  await c.core.invoke('plugin:window|internal_toggle_maximize');
  conferir((await c.core.invoke('plugin:window|is_maximized')) === false, 'janela maximizou');

  // Events come back in emission order and stop after unlisten.
  const recebidos = [];
  const parar = await c.event.listen('teste/ordem', (e) => recebidos.push(e.payload.n));
  for (let n = 0; n < 20; n++) c.event.emit('teste/ordem', { n });
  await new Promise((r) => setTimeout(r, 500));
  await parar();
  await c.event.emit('teste/ordem', { n: 99 });
  await new Promise((r) => setTimeout(r, 200));
  conferir(recebidos.join(',') === [...Array(20).keys()].join(','), 'ordem dos eventos: ' + recebidos.join(','));
  await recusa(c.event.listen('nome inválido', () => {}), 'invalid event name `nome inválido`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed');
  // Arguments come as JSON, where a lone surrogate is an escape that the reader refuses.
  await recusa(c.event.listen('teste/ordem\uD800', () => {}), 'unexpected end of hex escape at line 1 column 28');

  const info = await c.core.invoke('info');
  conferir(info.versao_launcher === '1.0.3', 'versão ' + info.versao_launcher);
  return info;
}

async function principal() {
  try {
    await verificar();
    // The policy: the page opens no connection of its own, and inline script does not run.
    try {
      await fetch('http://127.0.0.1:1/');
      falhas.push('fetch passou');
    } catch (e) {}
    window.executouInline = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.executouInline = true;';
    document.head.append(inline);
    await new Promise((r) => setTimeout(r, 300));
    conferir(!window.executouInline, 'script inline executou');
    conferir(violacoes.some((d) => d.startsWith('connect-src')), 'sem violação connect-src: ' + violacoes.join(','));
    conferir(violacoes.some((d) => d.startsWith('script-src')), 'sem violação script-src: ' + violacoes.join(','));
    // Navigation away from the application origin is refused; the page stays.
    const antes = location.href;
    location.href = 'http://127.0.0.1:1/';
    await new Promise((r) => setTimeout(r, 500));
    conferir(location.href === antes, 'navegou para ' + location.href);
    conferir(window.open('http://127.0.0.1:1/') === null, 'abriu janela');
  } catch (e) {
    falhas.push('exceção: ' + e);
  }
  saida.textContent = falhas.length ? 'FALHAS:\n' + falhas.join('\n') : 'OK';
  if (falhas.length > 0) return;
  // The mark that the checks ran to their end: the test's stand-in folder opener records the
  // folder, so a window that some check closed early does not pass for a finished page.
  await window.casca.core.invoke('abrir_pasta');
  await window.casca.window.getCurrentWindow().close();
}

principal();
