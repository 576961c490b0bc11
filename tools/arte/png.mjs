// Escrita de PNG, APNG e ICO com o zlib da biblioteca padrão do Node. Saída determinística:
// os mesmos pixels dão sempre os mesmos bytes.
import zlib from 'node:zlib';

const TABELA_CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(...partes) {
  let c = 0xffffffff;
  for (const parte of partes) for (const b of parte) c = TABELA_CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function bloco(tipo, dados) {
  const cabeca = Buffer.alloc(8);
  cabeca.writeUInt32BE(dados.length, 0);
  cabeca.write(tipo, 4, 'latin1');
  const fim = Buffer.alloc(4);
  fim.writeUInt32BE(crc32(cabeca.subarray(4), dados), 0);
  return Buffer.concat([cabeca, dados, fim]);
}

const u32 = (...valores) => {
  const b = Buffer.alloc(4 * valores.length);
  valores.forEach((v, i) => b.writeUInt32BE(v, 4 * i));
  return b;
};

const ASSINATURA = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filtra cada linha com o filtro de menor soma absoluta (a heurística usual) e comprime.
// `pixels`: bytes da imagem inteira, `canais` por pixel; o retângulo (x, y, l, a) é o codificado.
function comprimir(pixels, largura, canais, x, y, l, a) {
  const bpl = l * canais;
  const saida = Buffer.alloc(a * (bpl + 1));
  const linha = (r) => pixels.subarray(((y + r) * largura + x) * canais, ((y + r) * largura + x) * canais + bpl);
  const candidato = Buffer.alloc(bpl);
  const melhor = Buffer.alloc(bpl);
  const zero = Buffer.alloc(bpl);
  for (let r = 0; r < a; r++) {
    const atual = linha(r);
    const acima = r > 0 ? linha(r - 1) : zero;
    let menor = Infinity;
    let filtroMelhor = 0;
    for (let f = 0; f < 5; f++) {
      let soma = 0;
      for (let i = 0; i < bpl; i++) {
        const esq = i >= canais ? atual[i - canais] : 0;
        let previsto = 0;
        if (f === 1) previsto = esq;
        else if (f === 2) previsto = acima[i];
        else if (f === 3) previsto = (esq + acima[i]) >> 1;
        else if (f === 4) previsto = paeth(esq, acima[i], i >= canais ? acima[i - canais] : 0);
        const v = (atual[i] - previsto) & 0xff;
        candidato[i] = v;
        soma += v < 128 ? v : 256 - v;
      }
      if (soma < menor) {
        menor = soma;
        filtroMelhor = f;
        candidato.copy(melhor);
      }
    }
    saida[r * (bpl + 1)] = filtroMelhor;
    melhor.copy(saida, r * (bpl + 1) + 1);
  }
  return zlib.deflateSync(saida, { level: 9, memLevel: 9 });
}

function ihdr(largura, altura, tipoCor) {
  return bloco('IHDR', Buffer.concat([u32(largura, altura), Buffer.from([8, tipoCor, 0, 0, 0])]));
}

// PNG de 8 bits: RGBA (canais 4, tipo de cor 6) ou RGB (canais 3, tipo 2).
export function png(pixels, largura, altura, canais) {
  return Buffer.concat([
    ASSINATURA,
    ihdr(largura, altura, canais === 4 ? 6 : 2),
    bloco('IDAT', comprimir(pixels, largura, canais, 0, 0, largura, altura)),
    bloco('IEND', Buffer.alloc(0)),
  ]);
}

// APNG RGB de quadros inteiros, repetido sem fim. O primeiro quadro é a imagem padrão; cada
// seguinte grava só o retângulo que mudou desde o anterior (dispose NONE, blend SOURCE).
export function apng(quadros, largura, altura, atrasoNum, atrasoDen) {
  const partes = [ASSINATURA, ihdr(largura, altura, 2), bloco('acTL', u32(quadros.length, 0))];
  let sequencia = 0;
  const fctl = (x, y, l, a) => {
    const b = Buffer.alloc(26);
    b.writeUInt32BE(sequencia++, 0);
    b.writeUInt32BE(l, 4);
    b.writeUInt32BE(a, 8);
    b.writeUInt32BE(x, 12);
    b.writeUInt32BE(y, 16);
    b.writeUInt16BE(atrasoNum, 20);
    b.writeUInt16BE(atrasoDen, 22);
    b[24] = 0; // APNG_DISPOSE_OP_NONE
    b[25] = 0; // APNG_BLEND_OP_SOURCE
    return bloco('fcTL', b);
  };
  partes.push(fctl(0, 0, largura, altura));
  partes.push(bloco('IDAT', comprimir(quadros[0], largura, 3, 0, 0, largura, altura)));
  for (let q = 1; q < quadros.length; q++) {
    const caixa = diferenca(quadros[q - 1], quadros[q], largura, altura) ?? { x: 0, y: 0, l: 1, a: 1 };
    partes.push(fctl(caixa.x, caixa.y, caixa.l, caixa.a));
    const dados = comprimir(quadros[q], largura, 3, caixa.x, caixa.y, caixa.l, caixa.a);
    partes.push(bloco('fdAT', Buffer.concat([u32(sequencia++), dados])));
  }
  partes.push(bloco('IEND', Buffer.alloc(0)));
  return Buffer.concat(partes);
}

// Menor retângulo que contém todos os pixels diferentes entre dois quadros RGB, ou null.
function diferenca(a, b, largura, altura) {
  let x0 = largura;
  let y0 = altura;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < altura; y++) {
    for (let x = 0; x < largura; x++) {
      const i = (y * largura + x) * 3;
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        y1 = y;
      }
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, l: x1 - x0 + 1, a: y1 - y0 + 1 };
}

// ICO com imagens RGBA de 32 bits: as de 256 px em PNG, as menores em DIB com máscara AND,
// que é o que todo leitor de ícone aceita.
export function ico(imagens) {
  const dados = imagens.map(({ tamanho, pixels }) => (tamanho >= 256 ? png(pixels, tamanho, tamanho, 4) : dib(pixels, tamanho)));
  const cabeca = Buffer.alloc(6 + 16 * imagens.length);
  cabeca.writeUInt16LE(0, 0);
  cabeca.writeUInt16LE(1, 2);
  cabeca.writeUInt16LE(imagens.length, 4);
  let deslocamento = cabeca.length;
  imagens.forEach(({ tamanho }, i) => {
    const e = 6 + 16 * i;
    cabeca[e] = tamanho >= 256 ? 0 : tamanho;
    cabeca[e + 1] = tamanho >= 256 ? 0 : tamanho;
    cabeca.writeUInt16LE(1, e + 4);
    cabeca.writeUInt16LE(32, e + 6);
    cabeca.writeUInt32LE(dados[i].length, e + 8);
    cabeca.writeUInt32LE(deslocamento, e + 12);
    deslocamento += dados[i].length;
  });
  return Buffer.concat([cabeca, ...dados]);
}

function dib(pixels, n) {
  const linhaMascara = Math.ceil(n / 32) * 4;
  const cabeca = Buffer.alloc(40);
  cabeca.writeUInt32LE(40, 0);
  cabeca.writeInt32LE(n, 4);
  cabeca.writeInt32LE(2 * n, 8); // cor + máscara
  cabeca.writeUInt16LE(1, 12);
  cabeca.writeUInt16LE(32, 14);
  cabeca.writeUInt32LE(n * n * 4 + n * linhaMascara, 20);
  const cor = Buffer.alloc(n * n * 4);
  const mascara = Buffer.alloc(n * linhaMascara);
  for (let y = 0; y < n; y++) {
    const destino = n - 1 - y; // DIB guarda as linhas de baixo para cima
    for (let x = 0; x < n; x++) {
      const i = (y * n + x) * 4;
      const o = (destino * n + x) * 4;
      cor[o] = pixels[i + 2];
      cor[o + 1] = pixels[i + 1];
      cor[o + 2] = pixels[i];
      cor[o + 3] = pixels[i + 3];
      if (pixels[i + 3] === 0) mascara[destino * linhaMascara + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return Buffer.concat([cabeca, cor, mascara]);
}
