// Apoio dos testes da página: serve ui/ em 127.0.0.1, abre o Chromium do Debian e põe na
// página, antes do app.js, uma casca de teste que grava as chamadas e deixa cada teste
// responder, falhar e emitir eventos.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const RAIZ = path.resolve(import.meta.dirname, '../..');
export const DIR_UI = path.join(RAIZ, 'ui');
export const SAIDA = process.env.QV_SAIDA_PAGINA || path.join(os.tmpdir(), 'qv-testes-pagina');

// Os cinco arquivos que a página pode pedir.
export const ARQUIVOS_PAGINA = ['/index.html', '/style.css', '/app.js', '/logo.png', '/fundo.png'];

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
};

// Mais estrita que a da casca: sem estilo inline, para acusar qualquer um.
const POLITICA = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'none'";

async function iniciarServidor() {
  const pedidos = [];
  const servidor = http.createServer(async (req, res) => {
    const caminho = new URL(req.url, 'http://127.0.0.1').pathname;
    pedidos.push(caminho);
    if (!ARQUIVOS_PAGINA.includes(caminho)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const corpo = await fs.readFile(path.join(DIR_UI, caminho));
      res.writeHead(200, {
        'Content-Type': TIPOS[path.extname(caminho)],
        'Content-Security-Policy': POLITICA,
        'Cache-Control': 'no-store',
      });
      res.end(corpo);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((pronto) => servidor.listen(0, '127.0.0.1', pronto));
  return {
    url: `http://127.0.0.1:${servidor.address().port}`,
    pedidos,
    fechar: () => new Promise((pronto) => servidor.close(pronto)),
  };
}

// Um servidor e um navegador por arquivo de teste, abertos antes e fechados depois de todos.
export function usarNavegador() {
  const ambiente = {};
  before(async () => {
    ambiente.servidor = await iniciarServidor();
    ambiente.navegador = await abrirNavegador();
  });
  after(async () => {
    await ambiente.navegador?.close();
    await ambiente.servidor?.fechar();
  });
  return ambiente;
}

function abrirNavegador() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Roda na página antes de qualquer script dela. `config.respostas`: nome do comando ->
// {valor} ou {erro}, respondido na hora; comandos fora da tabela ficam pendentes até o teste
// responder. `config.janelaFalha`: método da janela -> texto com que ele falha.
function cascaDeTeste(config) {
  const chamadas = [];
  const pendentes = [];
  const ouvintes = [];
  const janela = [];
  const respostas = { ...config.respostas };
  const copia = (valor) => (valor === undefined ? undefined : JSON.parse(JSON.stringify(valor)));

  const tirarPendente = (nome) => {
    const i = pendentes.findIndex((p) => p.nome === nome);
    if (i < 0) throw new Error('nenhuma chamada pendente de ' + nome);
    return pendentes.splice(i, 1)[0];
  };

  window.__teste = {
    chamadas,
    janela,
    pendentes: () => pendentes.map((p) => p.nome),
    ouvintes: () => ouvintes.map((o) => o.nome),
    definir(nome, resposta) {
      if (resposta === undefined) delete respostas[nome];
      else respostas[nome] = resposta;
    },
    responder(nome, valor) {
      tirarPendente(nome).resolve(copia(valor));
    },
    falhar(nome, texto) {
      tirarPendente(nome).reject(texto);
    },
    emitir(nome, payload) {
      for (const o of ouvintes) if (o.nome === nome) o.handler({ event: nome, payload: copia(payload) });
    },
  };

  const metodoJanela = (nome) => () => {
    janela.push(nome);
    const falha = config.janelaFalha[nome];
    return falha === undefined ? Promise.resolve() : Promise.reject(falha);
  };

  window.casca = {
    core: {
      invoke(nome, args = {}) {
        chamadas.push({ nome, args: copia(args) });
        return new Promise((resolve, reject) => {
          const resposta = respostas[nome];
          if (resposta === undefined) pendentes.push({ nome, resolve, reject });
          else if ('erro' in resposta) reject(resposta.erro);
          else resolve(copia(resposta.valor));
        });
      },
    },
    event: {
      listen(nome, handler) {
        const ouvinte = { nome, handler };
        ouvintes.push(ouvinte);
        return Promise.resolve(() => ouvintes.splice(ouvintes.indexOf(ouvinte), 1));
      },
    },
    window: {
      getCurrentWindow: () => ({
        label: 'main',
        minimize: metodoJanela('minimize'),
        close: metodoJanela('close'),
        startDragging: metodoJanela('startDragging'),
      }),
    },
  };
}

export const INFO_INSTALADO = { versao_launcher: '1.0.3', pasta: '/tmp/cliente', instalado: true, versao_cliente: '2.4.1' };
export const INFO_VAZIO = { versao_launcher: '1.0.3', pasta: '/tmp/cliente', instalado: false, versao_cliente: '' };

// Abre a página num contexto novo. Devolve a página e atalhos para a casca de teste.
export async function abrirPagina({ navegador, servidor }, { respostas = {}, janelaFalha = {}, relogio = false } = {}) {
  const contexto = await navegador.newContext({ viewport: { width: 960, height: 540 } });
  const pagina = await contexto.newPage();
  const consola = [];
  const erros = [];
  pagina.on('console', (m) => consola.push({ tipo: m.type(), texto: m.text() }));
  pagina.on('pageerror', (e) => erros.push(String(e)));
  const inicio = Date.parse('2026-01-01T00:00:00Z');
  if (relogio) await pagina.clock.install({ time: inicio });
  await pagina.addInitScript(cascaDeTeste, { respostas, janelaFalha });
  await pagina.goto(servidor.url + '/index.html');
  // O relógio instalado anda sozinho; parado, só o teste o faz andar.
  if (relogio) await pagina.clock.pauseAt(inicio + 60_000);

  const avaliar = (fn, arg) => pagina.evaluate(fn, arg);
  return {
    pagina,
    consola,
    erros,
    fechar: () => contexto.close(),
    chamadas: () => avaliar(() => window.__teste.chamadas),
    nomesChamados: () => avaliar(() => window.__teste.chamadas.map((c) => c.nome)),
    pendentes: () => avaliar(() => window.__teste.pendentes()),
    janela: () => avaliar(() => window.__teste.janela),
    definir: (nome, resposta) => avaliar(([n, r]) => window.__teste.definir(n, r), [nome, resposta]),
    responder: (nome, valor = null) => avaliar(([n, v]) => window.__teste.responder(n, v), [nome, valor]),
    falhar: (nome, texto) => avaliar(([n, t]) => window.__teste.falhar(n, t), [nome, texto]),
    emitir: (payload) => avaliar((p) => window.__teste.emitir('progresso', p), payload),
    estado: () => avaliar(lerEstado),
  };
}

// Abre a página com tudo respondido na hora, menos "atualizar", que fica pendente.
export async function abrirComAtualizarPendente(ambiente, info, janelaFalha = {}) {
  const p = await abrirPagina(ambiente, {
    janelaFalha,
    respostas: {
      info: { valor: info },
      noticias: { valor: null },
      status_servidor: { valor: true },
      atualizar_launcher: { valor: null },
    },
  });
  assert.deepEqual(await p.pendentes(), ['atualizar']);
  return p;
}

// O que a página mostra no rodapé e nos botões.
function lerEstado() {
  const $ = (id) => document.getElementById(id);
  return {
    fase: $('fase').textContent,
    detalhe: $('detalhe').textContent,
    arquivo: $('arquivo').textContent,
    largura: $('progresso').style.width,
    erro: $('progresso').parentElement.classList.contains('erro'),
    jogar: !$('jogar').disabled,
    verificar: !$('verificar').disabled,
    versao: $('versao').textContent,
  };
}

export async function salvarCaptura(pagina, nome) {
  const destino = path.join(SAIDA, 'capturas', nome + '.png');
  await fs.mkdir(path.dirname(destino), { recursive: true });
  await pagina.screenshot({ path: destino, animations: 'disabled' });
  return destino;
}
