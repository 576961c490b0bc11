// Ordem de início: info, notícias e status em segundo plano, o status a cada 60 s,
// atualizar_launcher esperado (mesmo falhando) e só então atualizar(false).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { INFO_INSTALADO, INFO_VAZIO, abrirPagina, usarNavegador } from './apoio.mjs';

const ambiente = usarNavegador();

const contar = (nomes, nome) => nomes.filter((n) => n === nome).length;

test('início chama os comandos na ordem e repete o status a cada 60 s', async (t) => {
  const p = await abrirPagina(ambiente, { relogio: true });
  t.after(p.fechar);

  assert.deepEqual(await p.nomesChamados(), ['info']);
  assert.deepEqual(await p.pagina.evaluate(() => window.__teste.ouvintes()), ['progresso']);

  await p.responder('info', INFO_VAZIO);
  assert.deepEqual(await p.nomesChamados(), ['info', 'noticias', 'status_servidor', 'atualizar_launcher']);
  assert.equal((await p.estado()).versao, 'launcher 1.0.3');

  // Notícias e status não seguram nada: sem atualizar_launcher respondido, nada de atualizar.
  await p.responder('noticias', []);
  await p.responder('status_servidor', true);
  assert.equal(contar(await p.nomesChamados(), 'atualizar'), 0);

  await p.pagina.clock.runFor(59_999);
  assert.equal(contar(await p.nomesChamados(), 'status_servidor'), 1);
  await p.pagina.clock.runFor(1);
  assert.equal(contar(await p.nomesChamados(), 'status_servidor'), 2);
  // Uma falha do status periódico é ignorada e o relógio segue.
  await p.falhar('status_servidor', 'sem rede');
  await p.pagina.clock.runFor(60_000);
  assert.equal(contar(await p.nomesChamados(), 'status_servidor'), 3);

  await p.falhar('atualizar_launcher', 'could not fetch a valid release JSON from the remote');
  const chamadas = await p.chamadas();
  assert.deepEqual(chamadas.at(-1), { nome: 'atualizar', args: { verificarTudo: false } });
  assert.ok(
    p.consola.some(
      (m) =>
        m.tipo === 'warning' &&
        m.texto === 'Atualizacao do launcher falhou: could not fetch a valid release JSON from the remote',
    ),
    JSON.stringify(p.consola),
  );
  assert.deepEqual(p.erros, []);
});

test('atualizar(false) só começa quando atualizar_launcher termina bem', async (t) => {
  const p = await abrirPagina(ambiente, { respostas: { info: { valor: INFO_INSTALADO } } });
  t.after(p.fechar);
  assert.equal((await p.estado()).versao, 'cliente 2.4.1');
  assert.equal(contar(await p.nomesChamados(), 'atualizar'), 0);
  await p.responder('atualizar_launcher', null);
  assert.deepEqual((await p.chamadas()).at(-1), { nome: 'atualizar', args: { verificarTudo: false } });
  assert.ok(!p.consola.some((m) => m.tipo === 'warning'));
});

test('estado inicial: botões e textos da marcação', async (t) => {
  const p = await abrirPagina(ambiente);
  t.after(p.fechar);
  assert.deepEqual(await p.estado(), {
    fase: 'Preparando...',
    detalhe: '',
    arquivo: '',
    largura: '',
    erro: false,
    jogar: false,
    verificar: false,
    versao: '',
  });
  assert.equal(await p.pagina.isEnabled('#pasta'), true);
});
