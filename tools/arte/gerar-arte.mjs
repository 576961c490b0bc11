#!/usr/bin/env node
// Gera a arte do launcher: ui/logo.png, ui/fundo.png e os ícones em icons/. Determinístico;
// os arquivos gerados ficam no repositório. Uso: node tools/arte/gerar-arte.mjs [raiz de saída]
import fs from 'node:fs';
import path from 'node:path';
import { ESCALA, LARGURA, ALTURA, QUADROS, quadrosDoFundo } from './cena.mjs';
import { LOGO_ALTURA, LOGO_LARGURA, icone, logo } from './marca.mjs';
import { apng, ico, png } from './png.mjs';

const raiz = path.resolve(process.argv[2] ?? path.join(import.meta.dirname, '../..'));
const gravar = (relativo, dados) => {
  const destino = path.join(raiz, relativo);
  fs.mkdirSync(path.dirname(destino), { recursive: true });
  fs.writeFileSync(destino, dados);
  console.log(`${relativo}: ${dados.length} bytes`);
};

gravar('ui/logo.png', png(logo(), LOGO_LARGURA, LOGO_ALTURA, 4));
// 60 quadros de 11/100 s, repetidos sem fim.
gravar('ui/fundo.png', apng(quadrosDoFundo(), LARGURA * ESCALA, ALTURA * ESCALA, 11, 100));
if (QUADROS !== 60) throw new Error('o fundo tem 60 quadros');

const ICONES_PNG = [
  ['icons/32x32.png', 32],
  ['icons/128x128.png', 128],
  ['icons/128x128@2x.png', 256],
  ['icons/icon.png', 512],
];
for (const [nome, n] of ICONES_PNG) gravar(nome, png(icone(n), n, n, 4));
gravar('icons/icon.ico', ico([16, 24, 32, 48, 64, 128, 256].map((tamanho) => ({ tamanho, pixels: icone(tamanho) }))));
