// Notícias e status do servidor.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { INFO_INSTALADO, abrirPagina, salvarCaptura, usarNavegador } from './apoio.mjs';

const ambiente = usarNavegador();

// Abre a página com "noticias" ou "status_servidor" respondido por `resposta`.
async function abrirCom(comando, resposta) {
  const p = await abrirPagina(ambiente, {
    respostas: { info: { valor: INFO_INSTALADO }, [comando]: resposta },
  });
  return p;
}

// Cada item da lista: a classe e os pares [classe, texto] dos seus div.
const lerLista = (p) =>
  p.pagina.$$eval('#noticias > li', (itens) =>
    itens.map((li) => ({
      classe: li.className,
      texto: li.children.length === 0 ? li.textContent : undefined,
      divs: [...li.children].map((d) => [d.tagName + '.' + d.className, d.textContent, d.children.length]),
    })),
  );

const VAZIO = [{ classe: 'vazio', texto: 'Nenhuma novidade por enquanto.', divs: [] }];
const item = (data, titulo, texto) => ({ data, titulo, texto });
const DUAS = [item('12/01', 'Evento de inverno', 'Neve em Thais.'), item('10/01', 'Manutenção', 'Servidor reinicia às 6h.')];
const DUAS_LIDAS = DUAS.map((n) => ({
  classe: '',
  texto: undefined,
  divs: [
    ['DIV.data', n.data, 0],
    ['DIV.titulo', n.titulo, 0],
    ['DIV.texto', n.texto, 0],
  ],
}));
const itemVazio = { classe: '', texto: '', divs: [] };

describe('notícias', () => {
  const casos = [
    ['lista direta', DUAS, DUAS_LIDAS],
    ['objeto com a chave noticias', { noticias: DUAS, outra: 1 }, DUAS_LIDAS],
    ['null', null, VAZIO],
    ['número', 42, VAZIO],
    ['texto', 'nada', VAZIO],
    ['objeto sem lista em noticias', { noticias: 'x' }, VAZIO],
    ['lista vazia', [], VAZIO],
    [
      'item nulo interrompe a lista',
      [item('', 'primeira', ''), null, item('', 'terceira', '')],
      [{ classe: '', texto: undefined, divs: [['DIV.titulo', 'primeira', 0]] }],
    ],
    ['título numérico vira texto', [{ titulo: 42 }], [{ classe: '', texto: undefined, divs: [['DIV.titulo', '42', 0]] }]],
    [
      'valores falsos e itens que não são objetos ficam vazios',
      [{ data: '', titulo: 0, texto: false }, {}, 'texto', 7, true, [1, 2]],
      Array(6).fill(itemVazio),
    ],
    [
      'marcação aparece literal',
      [{ texto: '<b>negrito</b> & <img src=x onerror="document.title=1">' }],
      [
        {
          classe: '',
          texto: undefined,
          divs: [['DIV.texto', '<b>negrito</b> & <img src=x onerror="document.title=1">', 0]],
        },
      ],
    ],
  ];
  for (const [nome, documento, esperado] of casos) {
    test(nome, async (t) => {
      const p = await abrirCom('noticias', { valor: documento });
      t.after(p.fechar);
      assert.deepEqual(await lerLista(p), esperado);
      assert.deepEqual(p.erros, []);
    });
  }

  test('25 itens mostram os 20 primeiros', async (t) => {
    const muitas = Array.from({ length: 25 }, (_, i) => item(`${i + 1}/01`, `Notícia ${i + 1}`, 'texto'));
    const p = await abrirCom('noticias', { valor: muitas });
    t.after(p.fechar);
    const titulos = await p.pagina.$$eval('#noticias .titulo', (ds) => ds.map((d) => d.textContent));
    assert.deepEqual(titulos, muitas.slice(0, 20).map((n) => n.titulo));
  });

  test('quebras de linha ficam, espaços seguidos se juntam', async (t) => {
    const p = await abrirCom('noticias', { valor: [{ texto: 'linha 1\nlinha    2' }] });
    t.after(p.fechar);
    const visto = await p.pagina.$eval('#noticias .texto', (d) => d.innerText);
    assert.equal(visto, 'linha 1\nlinha 2');
  });

  test('falha de noticias deixa "Carregando..."', async (t) => {
    const p = await abrirCom('noticias', { erro: 'falhou' });
    t.after(p.fechar);
    assert.deepEqual(await lerLista(p), [{ classe: 'vazio', texto: 'Carregando...', divs: [] }]);
    assert.deepEqual(p.erros, []);
  });

  test('lista comprida rola dentro do painel, que não passa do rodapé', async (t) => {
    const longas = Array.from({ length: 20 }, (_, i) => item('01/01', `Notícia ${i}`, 'Um texto comprido '.repeat(8)));
    const p = await abrirCom('noticias', { valor: longas });
    t.after(p.fechar);
    const medidas = await p.pagina.evaluate(() => {
      const ul = document.getElementById('noticias');
      return {
        rola: ul.scrollHeight > ul.clientHeight,
        fundoPainel: document.querySelector('.noticias').getBoundingClientRect().bottom,
        topoRodape: document.querySelector('.rodape').getBoundingClientRect().top,
        topoPainel: document.querySelector('.noticias').getBoundingClientRect().top,
        fundoBarra: document.querySelector('.barra').getBoundingClientRect().bottom,
      };
    });
    assert.ok(medidas.rola, 'a lista rola');
    assert.ok(medidas.fundoPainel <= medidas.topoRodape, JSON.stringify(medidas));
    assert.ok(medidas.topoPainel >= medidas.fundoBarra, JSON.stringify(medidas));
  });

  test('palavra comprida quebra dentro do item, sem rolagem horizontal', async (t) => {
    const palavra = 'abcdefghij'.repeat(6);
    const url = 'https://quorvaline.example/noticias/2026/01/evento-de-inverno-com-neve-em-thais?origem=launcher';
    const titulo = `${palavra} ${url}`;
    const texto = `Leia em ${url} e ${palavra}.`;
    const p = await abrirCom('noticias', { valor: [item('12/01', titulo, texto)] });
    t.after(p.fechar);
    await salvarCaptura(p.pagina, 'noticias-palavra-comprida');
    const medidas = await p.pagina.evaluate(() => {
      const ul = document.getElementById('noticias');
      const li = ul.querySelector('li');
      // As linhas em que o texto do div ficou e se todas cabem na largura dele.
      const linhas = (div) => {
        const faixa = document.createRange();
        faixa.selectNodeContents(div);
        const caixas = [...faixa.getClientRects()];
        const limite = div.getBoundingClientRect();
        return {
          texto: div.textContent,
          linhas: new Set(caixas.map((c) => Math.round(c.top))).size,
          cabe: caixas.every((c) => c.left >= limite.left - 0.5 && c.right <= limite.right + 0.5),
        };
      };
      return {
        lista: [ul.scrollWidth, ul.clientWidth],
        item: [li.scrollWidth, li.clientWidth],
        titulo: linhas(li.querySelector('.titulo')),
        texto: linhas(li.querySelector('.texto')),
      };
    });
    const visto = JSON.stringify(medidas);
    assert.equal(medidas.lista[0], medidas.lista[1], visto);
    assert.equal(medidas.item[0], medidas.item[1], visto);
    for (const [div, esperado] of [[medidas.titulo, titulo], [medidas.texto, texto]]) {
      assert.equal(div.texto, esperado);
      assert.ok(div.cabe, visto);
      assert.ok(div.linhas >= 3, visto);
    }
  });
});

describe('status do servidor', () => {
  const casos = [
    ['online', { valor: true }, 'servidor online', 'Servidor online', 'rgb(61, 220, 132)'],
    ['offline', { valor: false }, 'servidor offline', 'Servidor offline', 'rgb(255, 92, 92)'],
    ['resposta que não é true conta como offline', { valor: 'true' }, 'servidor offline', 'Servidor offline', 'rgb(255, 92, 92)'],
    ['falha deixa o estado inicial', { erro: 'x' }, 'servidor', 'Verificando servidor...', 'rgb(180, 182, 192)'],
  ];
  for (const [nome, resposta, classes, texto, cor] of casos) {
    test(nome, async (t) => {
      const p = await abrirCom('status_servidor', resposta);
      t.after(p.fechar);
      const visto = await p.pagina.evaluate(() => ({
        classes: document.getElementById('servidor').className,
        texto: document.getElementById('servidorTexto').textContent,
        cor: getComputedStyle(document.querySelector('.ponto')).backgroundColor,
      }));
      assert.deepEqual(visto, { classes, texto, cor });
      assert.deepEqual(p.erros, []);
    });
  }
});
