// A atualização do cliente pela página, os botões e o JOGAR.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { INFO_INSTALADO, INFO_VAZIO, abrirComAtualizarPendente, abrirPagina, usarNavegador } from './apoio.mjs';

const ambiente = usarNavegador();

const abrirAtualizando = (info, janelaFalha) => abrirComAtualizarPendente(ambiente, info, janelaFalha);

const contar = async (p, nome) => (await p.nomesChamados()).filter((n) => n === nome).length;

describe('atualizar', () => {
  test('sucesso: resumo no rodapé, versão do cliente e os dois botões liberados', async (t) => {
    for (const [baixados, detalhe] of [
      [0, 'Tudo em dia'],
      [3, '3 arquivo(s) atualizado(s)'],
    ]) {
      const p = await abrirAtualizando(INFO_VAZIO);
      t.after(p.fechar);
      const durante = await p.estado();
      assert.equal(durante.jogar, false);
      assert.equal(durante.verificar, false);
      await p.responder('atualizar', { versao: '2.5.0', baixados, bytes: 123 });
      assert.deepEqual(await p.estado(), {
        fase: 'Pronto para jogar!',
        detalhe,
        arquivo: '',
        largura: '100%',
        erro: false,
        jogar: true,
        verificar: true,
        versao: 'cliente 2.5.0',
      });
      // Agora o cliente conta como instalado.
      await p.emitir({ fase: 'baixando', feito: 0, total: 10, arquivo: 'a', velocidade: 0 });
      assert.equal((await p.estado()).fase, 'Atualizando...');
    }
  });

  test('falha com cliente instalado: pode jogar com a versão instalada', async (t) => {
    const p = await abrirAtualizando(INFO_INSTALADO);
    t.after(p.fechar);
    const erro = 'Não consegui baixar o manifesto: error sending request for url (http://127.0.0.1:1/manifest.json)';
    await p.falhar('atualizar', erro);
    assert.equal(await contar(p, 'info'), 2);
    assert.deepEqual(await p.estado(), {
      fase: 'Não consegui atualizar',
      detalhe: 'Você pode jogar com a versão instalada.',
      arquivo: erro,
      largura: '100%',
      erro: true,
      jogar: true,
      verificar: true,
      versao: 'cliente 2.4.1',
    });
  });

  test('falha sem cliente: só "Verificar arquivos" fica liberado e tenta de novo', async (t) => {
    // O info de depois da falha é o que vale: aqui o cliente sumiu durante a atualização.
    const p = await abrirAtualizando(INFO_INSTALADO);
    t.after(p.fechar);
    await p.definir('info', { valor: INFO_VAZIO });
    await p.falhar('atualizar', 'Assinatura do manifesto inválida.');
    assert.deepEqual(await p.estado(), {
      fase: 'Não consegui baixar o jogo',
      detalhe: 'Clique em "Verificar arquivos" para tentar de novo.',
      arquivo: 'Assinatura do manifesto inválida.',
      largura: '0%',
      erro: true,
      jogar: false,
      verificar: true,
      versao: 'cliente 2.4.1',
    });
    await p.emitir({ fase: 'baixando', feito: 0, total: 10, arquivo: 'a', velocidade: 0 });
    assert.equal((await p.estado()).fase, 'Baixando o jogo...');

    await p.pagina.click('#verificar');
    assert.deepEqual((await p.chamadas()).at(-1), { nome: 'atualizar', args: { verificarTudo: true } });
    const durante = await p.estado();
    assert.equal(durante.jogar, false);
    assert.equal(durante.verificar, false);
  });

  test('segundo clique durante uma atualização é ignorado', async (t) => {
    const p = await abrirAtualizando(INFO_INSTALADO);
    t.after(p.fechar);
    await p.pagina.click('#verificar', { force: true });
    // A guarda da função vale mesmo que o botão seja acionado por outro caminho.
    await p.pagina.evaluate(() => {
      document.getElementById('verificar').disabled = false;
      document.getElementById('verificar').click();
      return atualizar(true);
    });
    assert.equal(await contar(p, 'atualizar'), 1);
    assert.deepEqual(await p.pendentes(), ['atualizar']);
  });
});

describe('botões', () => {
  // Página depois de uma atualização bem-sucedida: JOGAR liberado, barra em 100 %.
  async function abrirPronto(janelaFalha) {
    const p = await abrirAtualizando(INFO_INSTALADO, janelaFalha);
    await p.responder('atualizar', { versao: '2.4.1', baixados: 0, bytes: 0 });
    return p;
  }

  test('JOGAR bem-sucedido fecha a janela', async (t) => {
    const p = await abrirPronto();
    t.after(p.fechar);
    await p.pagina.click('#jogar');
    assert.equal((await p.estado()).jogar, false, 'JOGAR desabilitado enquanto o jogo abre');
    assert.deepEqual(await p.janela(), []);
    await p.responder('jogar', null);
    assert.deepEqual(await p.janela(), ['close']);
  });

  for (const [nome, falhaJogar, falhaFechar, texto] of [
    ['jogar falha', 'Não encontrei o executável do jogo: QuorvalineOT.exe', undefined, 'Não encontrei o executável do jogo: QuorvalineOT.exe'],
    ['fechar a janela falha', undefined, 'window not found', 'window not found'],
  ]) {
    test(`JOGAR com ${nome}: erro no rodapé, barra mantida e botão de volta`, async (t) => {
      const p = await abrirPronto(falhaFechar === undefined ? {} : { close: falhaFechar });
      t.after(p.fechar);
      await p.pagina.click('#jogar');
      if (falhaJogar === undefined) await p.responder('jogar', null);
      else await p.falhar('jogar', falhaJogar);
      assert.deepEqual(await p.estado(), {
        fase: 'Não consegui abrir o jogo',
        detalhe: '',
        arquivo: texto,
        largura: '100%',
        erro: true,
        jogar: true,
        verificar: true,
        versao: 'cliente 2.4.1',
      });
      const cor = await p.pagina.$eval('#progresso', (e) => getComputedStyle(e).backgroundImage + getComputedStyle(e).backgroundColor);
      assert.match(cor, /^nonergb\(255, 92, 92\)$/);
    });
  }

  test('janela: minimizar e fechar', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    await p.pagina.click('#minimizar');
    await p.pagina.click('#fechar');
    assert.deepEqual(await p.janela(), ['minimize', 'close']);
  });

  test('Abrir pasta chama abrir_pasta e não mostra a falha', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    const antes = await p.estado();
    await p.pagina.click('#pasta');
    assert.deepEqual((await p.chamadas()).at(-1), { nome: 'abrir_pasta', args: {} });
    await p.falhar('abrir_pasta', 'Não consegui abrir a pasta');
    assert.deepEqual(await p.estado(), antes);
    assert.deepEqual(p.erros, []);
  });

  test('menu de contexto é cancelado', async (t) => {
    const p = await abrirPagina(ambiente);
    t.after(p.fechar);
    await p.pagina.evaluate(() => {
      window.__menus = [];
      window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
    });
    for (const alvo of ['#noticias', '#fase', '.fundo', '#jogar']) {
      await p.pagina.click(alvo, { button: 'right', force: true });
    }
    assert.deepEqual(await p.pagina.evaluate(() => window.__menus), [true, true, true, true]);
  });
});
