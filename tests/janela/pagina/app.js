// Fixture page for the window test: checks the shell's page interface, then drives the
// launcher through its commands as the real page does. The update runs only when every
// check passed, so the test sees a failed check as a missing install; the text on the
// page (and in the screenshot) says which check failed.
const saida = document.getElementById('saida');
const linhas = [];
const escrever = (t) => { linhas.push(t); saida.textContent = linhas.join('\n'); };
const falhas = [];
const conferir = (ok, texto) => { if (!ok) falhas.push(texto); };

async function recusa(promessa, esperado) {
  try {
    await promessa;
    falhas.push('passou: ' + esperado);
  } catch (e) {
    conferir(e === esperado, 'texto "' + e + '" em vez de "' + esperado + '"');
  }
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
  // A call without the channel key is refused like a denied one.
  const cru = JSON.parse(await window.webkit.messageHandlers.casca.postMessage({ cmd: 'info', args: {} }));
  conferir(!cru.ok && cru.erro === 'Command info not allowed by ACL', 'chamada sem chave: ' + JSON.stringify(cru));

  const janela = c.window.getCurrentWindow();
  conferir(janela.label === 'main', 'rótulo ' + janela.label);
  conferir((await c.core.invoke('plugin:window|is_decorated')) === false, 'janela decorada');
  conferir((await c.core.invoke('plugin:window|is_resizable')) === false, 'janela redimensionável');
  conferir((await c.core.invoke('plugin:window|title')) === 'Quorvaline', 'título');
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

  // The page may navigate nowhere else, and the policy blocks its own connections.
  const info = await c.core.invoke('info');
  conferir(info.versao_launcher === '1.0.3', 'versão ' + info.versao_launcher);
  return info;
}

async function principal() {
  const c = window.casca;
  const fases = [];
  await c.event.listen('progresso', (e) => {
    if (fases[fases.length - 1] !== e.payload.fase) fases.push(e.payload.fase);
  });
  try {
    await verificar();
  } catch (e) {
    falhas.push('exceção: ' + e);
  }
  const noticias = await c.core.invoke('noticias');
  escrever('noticias: ' + JSON.stringify(noticias));
  escrever('servidor: ' + (await c.core.invoke('status_servidor')));
  if (noticias && noticias.vazamento) {
    try {
      await fetch(noticias.vazamento);
      falhas.push('fetch passou a política');
    } catch (e) {}
  }
  try {
    escrever('launcher: ' + JSON.stringify(await c.core.invoke('atualizar_launcher')));
  } catch (e) {
    escrever('launcher: ' + e);
  }
  if (falhas.length) {
    escrever('FALHAS:\n' + falhas.join('\n'));
    return;
  }
  try {
    escrever('atualizar: ' + JSON.stringify(await c.core.invoke('atualizar', { verificarTudo: false })));
    escrever('fases: ' + fases.join(' '));
    escrever('OK');
  } catch (e) {
    escrever('atualizar falhou: ' + e);
  }
}

document.getElementById('jogar').addEventListener('click', async () => {
  try {
    await window.casca.core.invoke('jogar');
    await window.casca.window.getCurrentWindow().close();
  } catch (e) {
    escrever('jogar: ' + e);
  }
});

principal();
