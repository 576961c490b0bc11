// Formatação de bytes e tempo, e o que cada fase do evento "progresso" mostra.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { INFO_INSTALADO, INFO_VAZIO, abrirPagina, usarNavegador } from './apoio.mjs';

const ambiente = usarNavegador();

// A página fica parada em "atualizar_launcher" (sem resposta), então só os eventos mexem no rodapé.
const abrir = (info) => abrirPagina(ambiente, { respostas: { info: { valor: info } } });

const MIB = 1024 * 1024;

describe('formatação', () => {
  test('formatarBytes e formatarTempo seguem as tabelas', async (t) => {
    const p = await abrir(INFO_VAZIO);
    t.after(p.fechar);
    const bytes = [
      [0, '0 B'],
      [1023, '1023 B'],
      [1024, '1 KB'],
      [1536, '2 KB'],
      [1048575, '1024 KB'],
      [1048576, '1.0 MB'],
      [1572864, '1.5 MB'],
      [1073741823, '1024.0 MB'],
      [1073741824, '1.00 GB'],
      [5 * 1024 ** 3 + 5 * 1024 ** 2, '5.00 GB'],
    ];
    const tempos = [
      [0, ''],
      [-3, ''],
      ['Infinity', ''],
      ['-Infinity', ''],
      ['NaN', ''],
      [0.2, '1 s'],
      [59, '59 s'],
      [59.5, '60 s'],
      [60, '1 min 0 s'],
      [119.5, '1 min 60 s'],
      [3599, '59 min 59 s'],
      [3600, '1 h 0 min'],
      [7325, '2 h 2 min'],
    ];
    const obtido = await p.pagina.evaluate(
      ([bytes, tempos]) => ({
        bytes: bytes.map(([b]) => formatarBytes(b)),
        tempos: tempos.map(([s]) => formatarTempo(typeof s === 'string' ? Number(s) : s)),
      }),
      [bytes, tempos],
    );
    assert.deepEqual(obtido.bytes, bytes.map(([, texto]) => texto));
    assert.deepEqual(obtido.tempos, tempos.map(([, texto]) => texto));
  });
});

describe('evento progresso', () => {
  // Cada linha: cliente instalado?, payload, o que o rodapé mostra depois.
  const casos = [
    {
      nome: 'conectando zera a barra e as linhas',
      info: INFO_VAZIO,
      payload: { fase: 'conectando', feito: 5, total: 10, arquivo: 'x.bin', velocidade: 9 },
      espera: { fase: 'Procurando atualizações...', detalhe: '', arquivo: '', largura: '0%' },
    },
    {
      nome: 'verificando conta arquivos',
      info: INFO_VAZIO,
      payload: { fase: 'verificando', feito: 3, total: 12, arquivo: 'dados/mapa.bin', velocidade: 0 },
      espera: { fase: 'Verificando arquivos...', detalhe: '3 de 12', arquivo: 'dados/mapa.bin', largura: '25%' },
    },
    {
      nome: 'verificando com total 0 fica em 0 %',
      info: INFO_VAZIO,
      payload: { fase: 'verificando', feito: 0, total: 0, arquivo: '', velocidade: 0 },
      espera: { fase: 'Verificando arquivos...', detalhe: '0 de 0', arquivo: '', largura: '0%' },
    },
    {
      nome: 'baixando sem cliente e sem velocidade mostra só os bytes',
      info: INFO_VAZIO,
      payload: { fase: 'baixando', feito: MIB, total: 4 * MIB, arquivo: 'a.bin', velocidade: 0 },
      espera: { fase: 'Baixando o jogo...', detalhe: '1.0 MB de 4.0 MB', arquivo: 'a.bin', largura: '25%' },
    },
    {
      nome: 'baixando com cliente mostra velocidade e tempo restante',
      info: INFO_INSTALADO,
      payload: { fase: 'baixando', feito: MIB, total: 4 * MIB, arquivo: 'b.bin', velocidade: MIB },
      espera: {
        fase: 'Atualizando...',
        detalhe: '1.0 MB de 4.0 MB · 1.0 MB/s · 3 s',
        arquivo: 'b.bin',
        largura: '25%',
      },
    },
    {
      nome: 'baixando além do total deixa o tempo vazio e a barra cheia',
      info: INFO_INSTALADO,
      payload: { fase: 'baixando', feito: 5000, total: 4000, arquivo: 'c.bin', velocidade: 1000 },
      espera: { fase: 'Atualizando...', detalhe: '5 KB de 4 KB · 1000 B/s · ', arquivo: 'c.bin', largura: '100%' },
    },
    {
      nome: 'launcher: o primeiro evento traz a versão nova',
      info: INFO_INSTALADO,
      payload: { fase: 'launcher', feito: 0, total: 0, arquivo: '1.0.4', velocidade: 0 },
      espera: { fase: 'Atualizando o launcher...', detalhe: '', arquivo: 'versão 1.0.4', largura: '0%' },
    },
    {
      nome: 'launcher: os seguintes, sem arquivo, limpam a linha',
      info: INFO_INSTALADO,
      payload: { fase: 'launcher', feito: 512 * 1024, total: 2 * MIB, arquivo: '', velocidade: 0 },
      espera: { fase: 'Atualizando o launcher...', detalhe: '512 KB de 2.0 MB', arquivo: '', largura: '25%' },
    },
    {
      nome: 'pronto enche a barra',
      info: INFO_VAZIO,
      payload: { fase: 'pronto', feito: 0, total: 0, arquivo: 'z', velocidade: 0 },
      espera: { fase: 'Pronto para jogar!', detalhe: '', arquivo: '', largura: '100%' },
    },
  ];

  for (const caso of casos) {
    test(caso.nome, async (t) => {
      const p = await abrir(caso.info);
      t.after(p.fechar);
      // Deixa a barra em erro antes: toda fase mostrada limpa esse estado.
      await p.pagina.evaluate(() => mostrar('x', 'y', 'z', 50, true));
      await p.emitir(caso.payload);
      const { fase, detalhe, arquivo, largura, erro } = await p.estado();
      assert.deepEqual({ fase, detalhe, arquivo, largura }, caso.espera);
      assert.equal(erro, false);
      assert.deepEqual(p.erros, []);
    });
  }

  test('fase desconhecida não muda nada', async (t) => {
    const p = await abrir(INFO_VAZIO);
    t.after(p.fechar);
    await p.emitir({ fase: 'verificando', feito: 1, total: 4, arquivo: 'a', velocidade: 0 });
    const antes = await p.estado();
    for (const fase of ['outra', 'constructor', '__proto__', '']) {
      await p.emitir({ fase, feito: 4, total: 4, arquivo: 'b', velocidade: 1 });
    }
    assert.deepEqual(await p.estado(), antes);
    assert.deepEqual(p.erros, []);
  });

  test('arquivo com marcação aparece como texto', async (t) => {
    const p = await abrir(INFO_VAZIO);
    t.after(p.fechar);
    const nome = '<img src=x onerror="document.title=1">.bin';
    await p.emitir({ fase: 'verificando', feito: 1, total: 2, arquivo: nome, velocidade: 0 });
    const { texto, filhos } = await p.pagina.evaluate(() => ({
      texto: document.getElementById('arquivo').textContent,
      filhos: document.getElementById('arquivo').children.length,
    }));
    assert.equal(texto, nome);
    assert.equal(filhos, 0);
  });
});
