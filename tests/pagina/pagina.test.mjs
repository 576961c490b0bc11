// A página como um todo: marcação, política de conteúdo, o que ela pede à rede, o leiaute
// e as capturas dos estados principais.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  ARQUIVOS_PAGINA,
  DIR_UI,
  INFO_INSTALADO,
  INFO_VAZIO,
  abrirComAtualizarPendente,
  abrirPagina,
  usarNavegador,
  salvarCaptura,
} from './apoio.mjs';

const ambiente = usarNavegador();

const NOTICIAS = [
  { data: '14/12/2026', titulo: 'Evento de inverno', texto: 'Neve nas montanhas do norte.\nRecompensas em dobro até domingo.' },
  { data: '10/12/2026', titulo: 'Manutenção semanal', texto: 'O servidor reinicia às 6h de quarta.' },
  { data: '02/12/2026', titulo: 'Nova ilha', texto: 'Explore as ruínas de Vael e enfrente o guardião da maré.' },
];

describe('marcação e política', () => {
  test('textos, ids e regiões de arrasto da marcação', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    const visto = await p.pagina.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const arrasto = (sel) => document.querySelector(sel).getAttribute('data-casca-drag-region');
      return {
        lang: document.documentElement.lang,
        titulo: document.title,
        charset: document.characterSet,
        servidorTexto: $('servidorTexto').textContent,
        minimizar: [$('minimizar').textContent, $('minimizar').title, $('minimizar').getAttribute('aria-label')],
        fechar: [$('fechar').textContent, $('fechar').title, $('fechar').getAttribute('aria-label')],
        secao: document.querySelector('section.noticias').getAttribute('aria-label'),
        h2: document.querySelector('.noticias h2').textContent,
        lista: $('noticias').innerHTML.trim(),
        logo: [document.querySelector('img.logo').getAttribute('src'), document.querySelector('img.logo').alt],
        arrasto: ['.barra', '.logo', '#servidor', '.janela', '#minimizar', '#fechar', '.noticias', '.rodape'].map(arrasto),
        links: ['verificar', 'pasta'].map((id) => [$(id).className, $(id).textContent, $(id).disabled]),
        jogar: [$('jogar').className, $('jogar').textContent],
        ordem: [...document.body.children].map((e) => e.tagName.toLowerCase() + (e.className ? '.' + e.className : '')),
        selecao: getComputedStyle(document.body).userSelect,
      };
    });
    assert.deepEqual(visto, {
      lang: 'pt-BR',
      titulo: 'Quorvaline',
      charset: 'UTF-8',
      servidorTexto: 'Verificando servidor...',
      minimizar: ['\u2013', 'Minimizar', 'Minimizar'],
      fechar: ['\u2715', 'Fechar', 'Fechar'],
      secao: 'Novidades',
      h2: 'Novidades',
      lista: '<li class="vazio">Carregando...</li>',
      logo: ['logo.png', 'Quorvaline'],
      arrasto: ['', '', '', null, null, null, null, null],
      links: [
        ['link', 'Verificar arquivos', true],
        ['link', 'Abrir pasta', false],
      ],
      jogar: ['jogar', 'JOGAR'],
      ordem: ['div.fundo', 'header.barra', 'main', 'footer.rodape', 'script'],
      selecao: 'none',
    });
  });

  test('nenhum script ou estilo inline e nada pedido fora dos cinco arquivos', async (t) => {
    const html = await fs.readFile(path.join(DIR_UI, 'index.html'), 'utf8');
    assert.doesNotMatch(html, /<style|\sstyle=|\son[a-z]+=|<script(?![^>]*\ssrc=)/i);
    assert.doesNotMatch(html, /(https?:)?\/\/[a-z]/i, 'nenhum endereço externo');

    ambiente.servidor.pedidos.length = 0;
    const p = await abrirPagina(ambiente, {
      respostas: { info: { valor: INFO_INSTALADO }, noticias: { valor: NOTICIAS }, status_servidor: { valor: true } },
    });
    t.after(p.fechar);
    await p.pagina.evaluate(() => document.querySelector('img.logo').decode());
    assert.deepEqual(p.erros, []);
    const violacoes = p.consola.filter((m) => /Content Security Policy/i.test(m.texto));
    assert.deepEqual(violacoes, []);
    // O pedido de /favicon.ico é do próprio Chromium, não da página.
    const pedidos = ambiente.servidor.pedidos.filter((c) => c !== '/favicon.ico');
    assert.deepEqual([...new Set(pedidos)].sort(), [...ARQUIVOS_PAGINA].sort());
  });

  test('fundo cobre a janela e os painéis ficam por cima', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    const visto = await p.pagina.evaluate(() => {
      const fundo = document.querySelector('.fundo');
      const r = fundo.getBoundingClientRect();
      const css = getComputedStyle(fundo);
      const noTopo = (x, y) => document.elementFromPoint(x, y).closest('header, main, footer, .fundo').tagName;
      return {
        caixa: [r.x, r.y, r.width, r.height],
        imagem: [css.backgroundSize, css.imageRendering, css.zIndex],
        topo: [noTopo(480, 30), noTopo(800, 200), noTopo(300, 500), noTopo(300, 200)],
      };
    });
    assert.deepEqual(visto.caixa, [0, 0, 960, 540]);
    assert.deepEqual(visto.imagem, ['cover', 'pixelated', 'auto']);
    assert.deepEqual(visto.topo, ['HEADER', 'MAIN', 'FOOTER', 'MAIN']);
  });

  test('o clique no logo cai na barra, que arrasta; botões e textos não arrastam', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    const alvos = await p.pagina.evaluate(() => {
      const centro = (sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return [r.x + r.width / 2, r.y + r.height / 2];
      };
      const alvo = ([x, y]) => {
        const e = document.elementFromPoint(x, y);
        return [e.tagName.toLowerCase() + (e.id ? '#' + e.id : ''), e.getAttribute('data-casca-drag-region')];
      };
      const servidor = document.getElementById('servidor').getBoundingClientRect();
      return [
        alvo(centro('.logo')),
        alvo([servidor.right - 5, servidor.y + servidor.height / 2]),
        alvo(centro('#servidorTexto')),
        alvo(centro('#fechar')),
      ];
    });
    assert.deepEqual(alvos, [
      ['header', ''],
      ['div#servidor', ''],
      ['span#servidorTexto', null],
      ['button#fechar', null],
    ]);
  });
});

describe('estados visuais', () => {
  const estilo = (p, sel, ...props) =>
    p.pagina.$eval(sel, (e, props) => props.map((k) => getComputedStyle(e)[k]), props);

  test('botões da janela ao passar o mouse', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    await p.pagina.hover('#fechar');
    assert.deepEqual(await estilo(p, '#fechar', 'backgroundColor'), ['rgb(217, 54, 62)']);
    await p.pagina.hover('#minimizar');
    assert.deepEqual(await estilo(p, '#minimizar', 'backgroundColor'), ['rgba(255, 255, 255, 0.12)']);
    assert.deepEqual(await estilo(p, '#fechar', 'backgroundColor'), ['rgba(0, 0, 0, 0)']);
  });

  test('JOGAR desabilitado fica cinza, sem sombra, e não reage ao mouse; habilitado clareia', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    await p.pagina.hover('#jogar', { force: true });
    assert.deepEqual(await estilo(p, '#jogar', 'backgroundColor', 'backgroundImage', 'color', 'boxShadow', 'filter', 'cursor'), [
      'rgb(58, 59, 66)',
      'none',
      'rgb(125, 127, 137)',
      'none',
      'none',
      'default',
    ]);
    assert.deepEqual(await estilo(p, '#verificar', 'opacity', 'cursor'), ['0.4', 'default']);

    await p.pagina.evaluate(() => liberarJogar(true));
    await p.pagina.mouse.move(0, 300);
    await p.pagina.hover('#jogar');
    // O filtro tem transição de 0,15 s.
    await p.pagina.waitForFunction(() => getComputedStyle(document.getElementById('jogar')).filter === 'brightness(1.08)');
    const [fundo, cursor] = await estilo(p, '#jogar', 'backgroundImage', 'cursor');
    assert.match(fundo, /^linear-gradient\(rgb\(255, 203, 5\), rgb\(224, 168, 0\)\)$/);
    assert.equal(cursor, 'pointer');
  });
});

describe('leiaute', () => {
  // A linha do arquivo e as caixas em volta dela.
  const medirArquivo = (p) =>
    p.pagina.evaluate(() => {
      const caixa = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
      const arquivo = document.getElementById('arquivo');
      return {
        texto: arquivo.textContent,
        dica: arquivo.title,
        cortado: arquivo.scrollWidth > arquivo.clientWidth,
        reticencias: getComputedStyle(arquivo).textOverflow,
        arquivo: caixa('#arquivo'),
        acoes: caixa('.acoes'),
        status: caixa('.status'),
        rodape: caixa('.rodape'),
        main: caixa('main'),
        jogar: caixa('#jogar'),
      };
    });

  test('nome de arquivo comprido termina em reticências sem empurrar as ações', async (t) => {
    const p = await abrirPagina(ambiente, { respostas: { info: { valor: INFO_INSTALADO } } });
    t.after(p.fechar);
    const medir = () => medirArquivo(p);
    await p.emitir({ fase: 'verificando', feito: 1, total: 2, arquivo: 'curto.bin', velocidade: 0 });
    const curto = await medir();
    const longo = 'dados/mapas/'.repeat(30) + 'arquivo-com-um-nome-muito-comprido.bin';
    await p.emitir({ fase: 'verificando', feito: 1, total: 2, arquivo: longo, velocidade: 0 });
    const comprido = await medir();

    assert.equal(curto.cortado, false);
    assert.equal(comprido.cortado, true);
    assert.equal(comprido.reticencias, 'ellipsis');
    assert.equal(comprido.arquivo.height, curto.arquivo.height, 'uma linha só');
    assert.ok(comprido.arquivo.right <= comprido.acoes.left, JSON.stringify(comprido));
    assert.deepEqual(comprido.acoes, curto.acoes);
    assert.deepEqual(comprido.jogar, curto.jogar);
    assert.ok(comprido.acoes.right <= comprido.status.right + 0.5);
  });

  test('erro comprido na linha do arquivo pode ser lido inteiro na dica, sem mexer no leiaute', async (t) => {
    const pasta = '/' + 'tmp/'.repeat(46) + 'Quorvaline-2181';
    const recusa = 'Não posso usar ' + pasta + ': pertence a outro usuário.';
    const p = await abrirComAtualizarPendente(ambiente, INFO_INSTALADO);
    t.after(p.fechar);
    const medir = () => medirArquivo(p);

    const breve = 'Assinatura do manifesto inválida.';
    await p.falhar('atualizar', breve);
    const curto = await medir();
    await p.pagina.click('#verificar');
    await p.falhar('atualizar', recusa);
    const longo = await medir();
    await p.emitir({ fase: 'conectando', feito: 0, total: 0, arquivo: '', velocidade: 0 });
    const limpo = await medir();

    assert.equal(pasta.length, 200);
    assert.deepEqual([curto.texto, curto.dica, curto.cortado], [breve, breve, false]);
    assert.deepEqual([longo.texto, longo.dica, longo.cortado], [recusa, recusa, true]);
    assert.equal(longo.arquivo.height, curto.arquivo.height, 'uma linha só');
    for (const caixa of ['acoes', 'rodape', 'main', 'jogar']) assert.deepEqual(longo[caixa], curto[caixa], caixa);
    // A dica some com o texto: nada de um erro antigo sobre a linha vazia.
    assert.deepEqual([limpo.texto, limpo.dica], ['', '']);
  });

  test('capturas nos estados carregando, baixando, pronto e erro', async (t) => {
    // Carregando: nada respondido ainda.
    const carregando = await abrirPagina(ambiente);
    t.after(carregando.fechar);
    await carregando.pagina.evaluate(() => document.querySelector('img.logo').decode());
    await salvarCaptura(carregando.pagina, 'carregando');

    const p = await abrirPagina(ambiente, {
      respostas: {
        info: { valor: INFO_INSTALADO },
        noticias: { valor: NOTICIAS },
        status_servidor: { valor: true },
        atualizar_launcher: { valor: null },
      },
    });
    t.after(p.fechar);
    await p.pagina.evaluate(() => document.querySelector('img.logo').decode());
    await p.emitir({
      fase: 'baixando',
      feito: 734003200,
      total: 1258291200,
      arquivo: 'sprites/criaturas.spr',
      velocidade: 5452595,
    });
    await salvarCaptura(p.pagina, 'baixando');
    await p.responder('atualizar', { versao: '2.4.2', baixados: 12, bytes: 1258291200 });
    await salvarCaptura(p.pagina, 'pronto');

    const falha = await abrirPagina(ambiente, {
      respostas: {
        info: { valor: INFO_VAZIO },
        noticias: { valor: null },
        status_servidor: { valor: false },
        atualizar_launcher: { valor: null },
        atualizar: { erro: 'Não consegui baixar o manifesto: error sending request for url (http://127.0.0.1:9/manifest.json)' },
      },
    });
    t.after(falha.fechar);
    await falha.pagina.evaluate(() => document.querySelector('img.logo').decode());
    assert.equal((await falha.estado()).fase, 'Não consegui baixar o jogo');
    const destino = await salvarCaptura(falha.pagina, 'erro');
    const png = await fs.readFile(destino);
    assert.equal(png.readUInt32BE(16), 960);
    assert.equal(png.readUInt32BE(20), 540);
  });
});
