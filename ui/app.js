'use strict';

// Interface do launcher. Não contém lógica de patch: chama os comandos nativos pela
// casca (window.casca), mostra os eventos "progresso" e liga os botões da página.
// Tudo o que vem do código nativo entra na página só como texto (textContent).

const $ = (id) => document.getElementById(id);

// Estado da página.
let instalado = false; // se há cliente instalado, segundo o último "info" ou a última atualização
let atualizando = false; // se a chamada "atualizar" desta página está em curso
const janela = casca.window.getCurrentWindow();

function formatarBytes(bytes) {
  if (bytes >= 1024 ** 3) return (bytes / 1024 ** 3).toFixed(2) + ' GB';
  if (bytes >= 1024 ** 2) return (bytes / 1024 ** 2).toFixed(1) + ' MB';
  if (bytes >= 1024) return (bytes / 1024).toFixed(0) + ' KB';
  return bytes + ' B';
}

function formatarTempo(segundos) {
  if (!Number.isFinite(segundos) || segundos <= 0) return '';
  if (segundos < 60) return Math.ceil(segundos) + ' s';
  const minutos = Math.floor(segundos / 60);
  if (minutos < 60) return minutos + ' min ' + Math.ceil(segundos % 60) + ' s';
  return Math.floor(minutos / 60) + ' h ' + (minutos % 60) + ' min';
}

// Mostra uma fase. Sem porcentagem a barra fica como está; toda chamada sem erro limpa o
// estado de erro da barra. A linha do arquivo é cortada em reticências, então a dica guarda o
// texto inteiro (um erro comprido só se lê ali).
function mostrar(fase, detalhe = '', arquivo = '', porcentagem = undefined, erro = false) {
  $('fase').textContent = fase;
  $('detalhe').textContent = detalhe;
  $('arquivo').textContent = arquivo;
  $('arquivo').title = arquivo;
  const barra = $('progresso');
  if (porcentagem !== undefined) barra.style.width = Math.min(100, Math.max(0, porcentagem)) + '%';
  barra.parentElement.classList.toggle('erro', erro === true);
}

// "Verificar arquivos" segue o estado da atualização, seja qual for o de "JOGAR".
function liberarJogar(sim) {
  $('jogar').disabled = !sim;
  $('verificar').disabled = atualizando;
}

const SEPARADOR = ' · ';

// Fases do evento "progresso"; uma fase desconhecida não muda nada.
const FASES = new Map([
  ['conectando', () => mostrar('Procurando atualizações...', '', '', 0)],
  ['verificando', (p, pct) => mostrar('Verificando arquivos...', p.feito + ' de ' + p.total, p.arquivo, pct)],
  [
    'baixando',
    (p, pct) => {
      let detalhe = formatarBytes(p.feito) + ' de ' + formatarBytes(p.total);
      if (p.velocidade > 0) {
        detalhe +=
          SEPARADOR + formatarBytes(p.velocidade) + '/s' + SEPARADOR + formatarTempo((p.total - p.feito) / p.velocidade);
      }
      mostrar(instalado ? 'Atualizando...' : 'Baixando o jogo...', detalhe, p.arquivo, pct);
    },
  ],
  [
    'launcher',
    (p, pct) => {
      const detalhe = p.total > 0 ? formatarBytes(p.feito) + ' de ' + formatarBytes(p.total) : '';
      // Só o primeiro evento traz a versão nova; os seguintes, com arquivo vazio, limpam a linha.
      mostrar('Atualizando o launcher...', detalhe, p.arquivo ? 'versão ' + p.arquivo : '', pct);
    },
  ],
  ['pronto', () => mostrar('Pronto para jogar!', '', '', 100)],
]);

casca.event.listen('progresso', (evento) => {
  const p = evento.payload;
  const fase = FASES.get(p.fase);
  if (fase) fase(p, p.total > 0 ? (100 * p.feito) / p.total : 0);
});

async function atualizar(verificarTudo) {
  // Guarda da página; o código nativo tem a sua própria contra duas atualizações.
  if (atualizando) return;
  atualizando = true;
  liberarJogar(false);
  let resumo;
  try {
    resumo = await casca.core.invoke('atualizar', { verificarTudo });
  } catch (erro) {
    atualizando = false;
    const info = await casca.core.invoke('info');
    instalado = info.instalado;
    if (instalado) {
      mostrar('Não consegui atualizar', 'Você pode jogar com a versão instalada.', erro, 100, true);
      liberarJogar(true);
    } else {
      mostrar('Não consegui baixar o jogo', 'Clique em "Verificar arquivos" para tentar de novo.', erro, 0, true);
      liberarJogar(false);
    }
    return;
  }
  instalado = true;
  const detalhe = resumo.baixados > 0 ? resumo.baixados + ' arquivo(s) atualizado(s)' : 'Tudo em dia';
  mostrar('Pronto para jogar!', detalhe, '', 100);
  $('versao').textContent = 'cliente ' + resumo.versao;
  atualizando = false;
  liberarJogar(true);
}

async function carregarNoticias() {
  const documento = await casca.core.invoke('noticias');
  let itens = [];
  if (Array.isArray(documento)) {
    itens = documento;
  } else if (documento && typeof documento === 'object' && Array.isArray(documento.noticias)) {
    itens = documento.noticias;
  }

  const lista = $('noticias');
  lista.replaceChildren();
  if (itens.length === 0) {
    const vazio = document.createElement('li');
    vazio.className = 'vazio';
    vazio.textContent = 'Nenhuma novidade por enquanto.';
    lista.append(vazio);
    return;
  }
  // Um item null interrompe aqui (a exceção é ignorada por quem chama); os anteriores ficam.
  for (const item of itens.slice(0, 20)) {
    const li = document.createElement('li');
    for (const chave of ['data', 'titulo', 'texto']) {
      if (!item[chave]) continue;
      const div = document.createElement('div');
      div.className = chave;
      div.textContent = String(item[chave]);
      li.append(div);
    }
    lista.append(li);
  }
}

async function verificarServidor() {
  const online = (await casca.core.invoke('status_servidor')) === true;
  $('servidor').className = online ? 'servidor online' : 'servidor offline';
  $('servidorTexto').textContent = online ? 'Servidor online' : 'Servidor offline';
}

$('minimizar').addEventListener('click', () => janela.minimize());
$('fechar').addEventListener('click', () => janela.close());
$('pasta').addEventListener('click', () => casca.core.invoke('abrir_pasta').catch(() => {}));
$('verificar').addEventListener('click', () => atualizar(true));
$('jogar').addEventListener('click', async () => {
  $('jogar').disabled = true;
  try {
    await casca.core.invoke('jogar');
    await janela.close();
  } catch (erro) {
    mostrar('Não consegui abrir o jogo', '', erro, undefined, true);
    $('jogar').disabled = false;
  }
});
document.addEventListener('contextmenu', (evento) => evento.preventDefault());

async function iniciar() {
  const info = await casca.core.invoke('info');
  instalado = info.instalado;
  $('versao').textContent = info.versao_cliente
    ? 'cliente ' + info.versao_cliente
    : 'launcher ' + info.versao_launcher;

  // Em segundo plano; falhas são ignoradas.
  carregarNoticias().catch(() => {});
  verificarServidor().catch(() => {});
  setInterval(() => verificarServidor().catch(() => {}), 60000);

  // Se houver launcher novo, o processo termina aqui e o instalador abre a versão nova.
  try {
    await casca.core.invoke('atualizar_launcher');
  } catch (erro) {
    console.warn('Atualizacao do launcher falhou:', erro);
  }
  await atualizar(false);
}

iniciar();
