// A arte gerada: formatos do logotipo, do fundo animado e dos ícones, e que a ferramenta
// ainda gera exatamente os arquivos do repositório.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { RAIZ } from './apoio.mjs';
import { crc32 } from '../../tools/arte/png.mjs';
import { quadrosDoFundo } from '../../tools/arte/cena.mjs';

const ler = (relativo) => fs.readFile(path.join(RAIZ, relativo));

// Blocos de um PNG, conferindo assinatura e CRC de cada um.
function blocos(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const lista = [];
  for (let i = 8; i < png.length; ) {
    const tamanho = png.readUInt32BE(i);
    const tipo = png.toString('latin1', i + 4, i + 8);
    const dados = png.subarray(i + 8, i + 8 + tamanho);
    assert.equal(png.readUInt32BE(i + 8 + tamanho), crc32(png.subarray(i + 4, i + 8), dados), `CRC de ${tipo}`);
    lista.push({ tipo, dados });
    i += 12 + tamanho;
  }
  assert.equal(lista.at(-1).tipo, 'IEND');
  return lista;
}

function cabecalho(png) {
  const { dados } = blocos(png)[0];
  return { largura: dados.readUInt32BE(0), altura: dados.readUInt32BE(4), bits: dados[8], tipoCor: dados[9] };
}

// Descomprime e desfaz os filtros das linhas de um quadro; devolve os pixels.
function decodificarQuadro(partes, largura, altura, canais) {
  const bruto = zlib.inflateSync(Buffer.concat(partes));
  const bpl = largura * canais;
  assert.equal(bruto.length, altura * (bpl + 1));
  const px = Buffer.alloc(altura * bpl);
  for (let y = 0; y < altura; y++) {
    const filtro = bruto[y * (bpl + 1)];
    assert.ok(filtro <= 4, `filtro ${filtro}`);
    for (let i = 0; i < bpl; i++) {
      const a = i >= canais ? px[y * bpl + i - canais] : 0;
      const b = y > 0 ? px[(y - 1) * bpl + i] : 0;
      const c = i >= canais && y > 0 ? px[(y - 1) * bpl + i - canais] : 0;
      let previsto = 0;
      if (filtro === 1) previsto = a;
      else if (filtro === 2) previsto = b;
      else if (filtro === 3) previsto = (a + b) >> 1;
      else if (filtro === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        previsto = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * bpl + i] = (bruto[y * (bpl + 1) + 1 + i] + previsto) & 0xff;
    }
  }
  return px;
}

test('logotipo: PNG RGBA de 8 bits, 260 × 52', async () => {
  const png = await ler('ui/logo.png');
  assert.deepEqual(cabecalho(png), { largura: 260, altura: 52, bits: 8, tipoCor: 6 });
  assert.ok(!blocos(png).some((b) => b.tipo === 'acTL'));
  decodificarQuadro(blocos(png).filter((b) => b.tipo === 'IDAT').map((b) => b.dados), 260, 52, 4);
});

test('fundo: APNG RGB 960 × 540 de 60 quadros de 11/100 s, sem fim, que redesenham só uma parte', async () => {
  const png = await ler('ui/fundo.png');
  assert.deepEqual(cabecalho(png), { largura: 960, altura: 540, bits: 8, tipoCor: 2 });
  const lista = blocos(png);
  assert.ok(!lista.some((b) => b.tipo === 'tRNS'), 'sem transparência');
  const actl = lista.find((b) => b.tipo === 'acTL');
  assert.deepEqual([actl.dados.readUInt32BE(0), actl.dados.readUInt32BE(4)], [60, 0]);

  // Agrupa os dados de cada quadro atrás do seu fcTL, conferindo a sequência.
  const quadros = [];
  let sequencia = 0;
  for (const { tipo, dados } of lista) {
    if (tipo === 'fcTL') {
      assert.equal(dados.readUInt32BE(0), sequencia++);
      quadros.push({
        l: dados.readUInt32BE(4),
        a: dados.readUInt32BE(8),
        x: dados.readUInt32BE(12),
        y: dados.readUInt32BE(16),
        atraso: [dados.readUInt16BE(20), dados.readUInt16BE(22)],
        partes: [],
      });
    } else if (tipo === 'IDAT') {
      quadros.at(-1).partes.push(dados);
    } else if (tipo === 'fdAT') {
      assert.equal(dados.readUInt32BE(0), sequencia++);
      quadros.at(-1).partes.push(dados.subarray(4));
    }
  }
  assert.equal(quadros.length, 60);
  assert.deepEqual([quadros[0].x, quadros[0].y, quadros[0].l, quadros[0].a], [0, 0, 960, 540]);
  for (const q of quadros) {
    assert.deepEqual(q.atraso, [11, 100]);
    assert.ok(q.x + q.l <= 960 && q.y + q.a <= 540);
  }
  for (const q of quadros.slice(1)) assert.ok(q.l * q.a < 960 * 540, 'quadro seguinte redesenha só uma parte');
  assert.ok(png.length < 3 * 1024 * 1024, `fundo com ${png.length} bytes`);

  // Compostos um sobre o outro (dispose NONE, blend SOURCE), os quadros dão a cena desenhada.
  const cena = quadrosDoFundo();
  const tela = Buffer.alloc(960 * 540 * 3);
  quadros.forEach((q, n) => {
    const px = decodificarQuadro(q.partes, q.l, q.a, 3);
    for (let y = 0; y < q.a; y++) px.copy(tela, ((q.y + y) * 960 + q.x) * 3, y * q.l * 3, (y + 1) * q.l * 3);
    assert.ok(tela.equals(cena[n]), `quadro ${n} difere da cena`);
  });
  // A cena fecha o ciclo: o último quadro leva ao primeiro com uma mudança pequena.
  assert.ok(!cena[59].equals(cena[0]));
});

test('ícones: PNGs quadrados RGBA e um ICO de 16 a 256 px em 32 bits', async () => {
  for (const [nome, n] of [
    ['icons/32x32.png', 32],
    ['icons/128x128.png', 128],
    ['icons/128x128@2x.png', 256],
    ['icons/icon.png', 512],
  ]) {
    assert.deepEqual(cabecalho(await ler(nome)), { largura: n, altura: n, bits: 8, tipoCor: 6 }, nome);
  }
  const ico = await ler('icons/icon.ico');
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1]);
  const tamanhos = [];
  for (let i = 0; i < ico.readUInt16LE(4); i++) {
    const e = 6 + 16 * i;
    const n = ico[e] || 256;
    assert.equal(ico[e + 1] || 256, n);
    assert.equal(ico.readUInt16LE(e + 6), 32);
    const dados = ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8));
    if (dados[0] === 0x89) {
      assert.deepEqual(cabecalho(dados), { largura: n, altura: n, bits: 8, tipoCor: 6 });
    } else {
      // DIB: altura dupla (cor + máscara), 32 bits, cor e máscara AND inteiras.
      assert.deepEqual([dados.readUInt32LE(0), dados.readInt32LE(4), dados.readInt32LE(8), dados.readUInt16LE(14)], [40, n, 2 * n, 32]);
      assert.equal(dados.length, 40 + n * n * 4 + n * Math.ceil(n / 32) * 4);
    }
    tamanhos.push(n);
  }
  assert.deepEqual(tamanhos, [16, 24, 32, 48, 64, 128, 256]);
});

test('a ferramenta gera de novo exatamente os arquivos do repositório', async (t) => {
  const pasta = await fs.mkdtemp(path.join(os.tmpdir(), 'qv-arte-'));
  t.after(() => fs.rm(pasta, { recursive: true, force: true }));
  await promisify(execFile)(process.execPath, [path.join(RAIZ, 'tools/arte/gerar-arte.mjs'), pasta]);
  for (const nome of ['ui/logo.png', 'ui/fundo.png', 'icons/32x32.png', 'icons/128x128.png', 'icons/128x128@2x.png', 'icons/icon.png', 'icons/icon.ico']) {
    assert.ok((await fs.readFile(path.join(pasta, nome))).equals(await ler(nome)), `${nome} difere do gerado`);
  }
});
