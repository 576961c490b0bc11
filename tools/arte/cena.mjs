// O fundo animado do launcher: um castelo à beira de um lago ao anoitecer, em pixel art de
// 320 × 180 ampliada 3 vezes. Paisagem fixa; mudam as nuvens (que derivam), as estrelas, as
// tochas, a bandeira, o reflexo na água e os vaga-lumes. Tudo fecha um ciclo em QUADROS quadros.
export const LARGURA = 320;
export const ALTURA = 180;
export const ESCALA = 3;
export const QUADROS = 60;

const TAU = Math.PI * 2;
const LAGO = 112; // linha da margem: daqui para baixo é água
const FUNDO_LAGO = 166; // começa a margem de grama, já sob o rodapé da página
const LUA = { x: 182, y: 38, r: 12 };

const cor = (hex) => [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255];
const misturar = (a, b, t) => [0, 1, 2].map((i) => Math.round(a[i] + (b[i] - a[i]) * t));
const BAYER = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5].map((v) => (v + 0.5) / 16);
const limiar = (x, y) => BAYER[(y & 3) * 4 + (x & 3)];

// Hash inteiro determinístico em [0, 1).
function hash(...ns) {
  let h = 0x9e3779b9;
  for (const n of ns) {
    h = Math.imul(h ^ (n | 0), 0x85ebca6b);
    h ^= h >>> 13;
    h = Math.imul(h, 0xc2b2ae35);
    h ^= h >>> 16;
  }
  return (h >>> 0) / 4294967296;
}

const suave = (t) => t * t * (3 - 2 * t);

// Ruído de valor periódico em x (período em células), livre em y.
function ruido(x, y, celula, periodo, semente) {
  const gx = x / celula;
  const gy = y / celula;
  const ix = Math.floor(gx);
  const iy = Math.floor(gy);
  const fx = suave(gx - ix);
  const fy = suave(gy - iy);
  const v = (i, j) => hash((((i % periodo) + periodo) % periodo), j, semente);
  const a = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
  const b = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
  return a + (b - a) * fy;
}

class Tela {
  constructor(l = LARGURA, a = ALTURA) {
    this.l = l;
    this.a = a;
    this.px = new Uint8Array(l * a * 3);
    this.mascara = new Uint8Array(l * a);
  }
  copia() {
    const t = new Tela(this.l, this.a);
    t.px.set(this.px);
    t.mascara.set(this.mascara);
    return t;
  }
  dentro(x, y) {
    return x >= 0 && y >= 0 && x < this.l && y < this.a;
  }
  pegar(x, y) {
    const i = (y * this.l + x) * 3;
    return [this.px[i], this.px[i + 1], this.px[i + 2]];
  }
  pintar(x, y, c) {
    x = Math.round(x);
    y = Math.round(y);
    if (!this.dentro(x, y)) return;
    const i = (y * this.l + x) * 3;
    this.px[i] = c[0];
    this.px[i + 1] = c[1];
    this.px[i + 2] = c[2];
    this.mascara[y * this.l + x] = 1;
  }
  clarear(x, y, c, t) {
    if (!this.dentro(x, y)) return;
    this.pintar(x, y, misturar(this.pegar(x, y), c, t));
  }
  retangulo(x, y, l, a, c) {
    for (let j = y; j < y + a; j++) for (let i = x; i < x + l; i++) this.pintar(i, j, c);
  }
  // Copia por cima os pixels marcados de outra tela.
  sobrepor(outra) {
    for (let i = 0; i < this.l * this.a; i++) {
      if (!outra.mascara[i]) continue;
      this.px[i * 3] = outra.px[i * 3];
      this.px[i * 3 + 1] = outra.px[i * 3 + 1];
      this.px[i * 3 + 2] = outra.px[i * 3 + 2];
    }
  }
}

// ---- Céu, estrelas e lua (fixos) ----

const CEU = [0x0b0d22, 0x121634, 0x1b1c45, 0x2a2353, 0x3c2a5e, 0x56325f, 0x763c63, 0x9a4a66, 0xbd5f68, 0xd8786a].map(cor);

function desenharCeu(tela) {
  for (let y = 0; y < LAGO; y++) {
    // Mais escuro em cima, onde fica a barra da página; o brilho do poente só perto do horizonte.
    const t = Math.pow(y / (LAGO - 1), 1.6) * (CEU.length - 1);
    const base = Math.floor(t);
    for (let x = 0; x < LARGURA; x++) {
      const degrau = t - base > limiar(x, y) ? Math.min(base + 1, CEU.length - 1) : base;
      tela.pintar(x, y, CEU[degrau]);
    }
  }
}

function estrelas() {
  const lista = [];
  for (let i = 0; lista.length < 70; i++) {
    const x = Math.floor(hash(i, 1) * LARGURA);
    const y = Math.floor(Math.pow(hash(i, 2), 1.5) * 70);
    if (Math.hypot(x - LUA.x, y - LUA.y) < LUA.r + 8) continue;
    lista.push({ x, y, brilho: hash(i, 3), pisca: hash(i, 4) < 0.35, fase: hash(i, 5), ritmo: 1 + Math.floor(hash(i, 6) * 3) });
  }
  return lista;
}
const ESTRELAS = estrelas();
const COR_ESTRELA = [0x5a5a8a, 0x9c9cc8, 0xe6e6ff].map(cor);

function desenharEstrelas(tela, t) {
  for (const e of ESTRELAS) {
    let nivel = e.brilho > 0.85 ? 2 : e.brilho > 0.45 ? 1 : 0;
    if (e.pisca) nivel = Math.round(1 + Math.sin(TAU * (e.ritmo * t / QUADROS + e.fase)));
    tela.pintar(e.x, e.y, COR_ESTRELA[nivel]);
    if (e.brilho > 0.93 && nivel === 2) {
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) tela.pintar(e.x + dx, e.y + dy, COR_ESTRELA[0]);
    }
  }
}

function desenharLua(tela) {
  const halo = [cor(0x4a3f78), cor(0x3a3268)];
  for (let y = LUA.y - LUA.r - 8; y <= LUA.y + LUA.r + 8; y++) {
    for (let x = LUA.x - LUA.r - 8; x <= LUA.x + LUA.r + 8; x++) {
      const d = Math.hypot(x - LUA.x, y - LUA.y);
      if (d <= LUA.r) {
        // Disco com sombra à esquerda embaixo e algumas crateras.
        const sombra = (x - LUA.x) * -0.5 + (y - LUA.y) * 0.6 > LUA.r * 0.55;
        let c = sombra ? cor(0xd6c9a6) : cor(0xf6eccb);
        for (const [cx, cy, r] of [[-4, -3, 2.5], [3, 2, 1.8], [-1, 5, 1.5], [5, -5, 1.2]]) {
          if (Math.hypot(x - LUA.x - cx, y - LUA.y - cy) < r) c = sombra ? cor(0xc2b48f) : cor(0xe2d5b0);
        }
        tela.pintar(x, y, c);
      } else if (d <= LUA.r + 3) {
        tela.clarear(x, y, halo[0], 0.55 + 0.3 * limiar(x, y));
      } else if (d <= LUA.r + 8 && limiar(x, y) > (d - LUA.r - 3) / 5) {
        tela.clarear(x, y, halo[1], 0.45);
      }
    }
  }
}

// ---- Nuvens (derivam 1 pixel por quadro; o padrão se repete a cada QUADROS pixels) ----

const NUVEM = { sombra: cor(0x2f2853), base: cor(0x463a6e), corpo: cor(0x5e4d86), luz: cor(0x8a77a8), brilho: cor(0xcdbdd8) };

function densidadeNuvem(x, y, t) {
  const xm = x - t;
  const n = 0.68 * ruido(xm, y, 15, QUADROS / 15, 11) + 0.25 * ruido(xm, y, 6, QUADROS / 6, 12) + 0.07 * ruido(xm, y, 3, QUADROS / 3, 13);
  // Envoltória fixa: onde as nuvens se formam e se desfazem, para o padrão não parecer repetido.
  const faixa = Math.exp(-(((y - 40) / 12) ** 2)) + 0.7 * Math.exp(-(((y - 62) / 4) ** 2));
  const bancos = 0.5 + 0.3 * Math.sin(x * 0.023 + 0.7) + 0.2 * Math.sin(x * 0.061 + 2.1);
  return n * faixa * (0.35 + 0.85 * bancos);
}

function desenharNuvens(tela, t) {
  const LIMIAR = 0.36;
  for (let y = 16; y < 72; y++) {
    for (let x = 0; x < LARGURA; x++) {
      const d = densidadeNuvem(x, y, t);
      if (d < LIMIAR) continue;
      const acima = densidadeNuvem(x, y - 1, t) >= LIMIAR;
      const abaixo = densidadeNuvem(x, y + 2, t) >= LIMIAR;
      const pertoDaLua = Math.hypot(x - LUA.x, y - LUA.y) < LUA.r + 14;
      // Diante da lua a nuvem fica iluminada por inteiro; sombra ali pareceria uma mordida.
      let c;
      if (!acima) c = pertoDaLua ? NUVEM.brilho : NUVEM.luz;
      else if (!abaixo) c = pertoDaLua ? NUVEM.corpo : NUVEM.sombra;
      else if (d > 0.62 + 0.04 * limiar(x, y)) c = pertoDaLua ? NUVEM.brilho : NUVEM.corpo;
      else c = pertoDaLua ? NUVEM.luz : NUVEM.base;
      tela.pintar(x, y, c);
    }
  }
}

// ---- Terreno fixo: montanhas, colinas, castelo e pinheiros ----

function desenharMontanhas(tela) {
  const longe = cor(0x2c2c5a);
  const longeLuz = cor(0x3d3b72);
  const neve = cor(0xa8a3d0);
  const neveSombra = cor(0x7672a6);
  const perto = cor(0x1d1c3f);
  const pertoLuz = cor(0x292857);
  const cumeLonge = (x) => 74 + 9 * Math.sin(x * 0.029 + 1.2) + 6 * Math.sin(x * 0.077 + 2.3) + 3 * Math.sin(x * 0.19 + 0.4);
  const cumePerto = (x) => 94 + 5 * Math.sin(x * 0.043 + 4.1) + 3 * Math.sin(x * 0.11 + 1.3) + 1.5 * Math.sin(x * 0.31);
  for (let x = 0; x < LARGURA; x++) {
    const h = Math.round(cumeLonge(x));
    // A encosta voltada para a lua recebe luz.
    const inclinacao = cumeLonge(x + 1) - cumeLonge(x - 1);
    const iluminada = x < LUA.x ? inclinacao > 0 : inclinacao < 0;
    for (let y = h; y < LAGO; y++) {
      let c = iluminada && y < h + 10 ? longeLuz : longe;
      if (h < 72 && y < h + 3 + (x & 1)) c = iluminada ? neve : neveSombra;
      tela.pintar(x, y, c);
    }
    const hp = Math.round(cumePerto(x));
    for (let y = hp; y < LAGO; y++) tela.pintar(x, y, y === hp ? pertoLuz : perto);
  }
}

function desenharColina(tela) {
  const rocha = cor(0x1a1b34);
  const rochaLuz = cor(0x2a2a4c);
  const relva = cor(0x2b3654);
  for (let x = 20; x < 160; x++) {
    const topo = Math.round(111 - 12 * Math.exp(-(((x - 86) / 34) ** 2)) + (hash(x, 7) < 0.3 ? 1 : 0));
    for (let y = topo; y < LAGO; y++) {
      // Pedras com a face da direita, voltada para a lua, mais clara.
      const pedra = hash(Math.floor(x / 4), Math.floor(y / 3), 8) < 0.35 && x % 4 === 3;
      tela.pintar(x, y, y <= topo ? relva : pedra ? rochaLuz : rocha);
    }
  }
}

const PEDRA = cor(0x2e2b4b);
const PEDRA_LUZ = cor(0x403c66);
const PEDRA_SOMBRA = cor(0x221f3a);
const TELHADO = cor(0x4c2342);
const TELHADO_LUZ = cor(0x6a3257);
const JANELA = cor(0xffd27a);
const JANELA_BORDA = cor(0xa8643a);

function torre(tela, x0, x1, topo, base, alturaTelhado) {
  for (let y = topo; y < base; y++) {
    for (let x = x0; x <= x1; x++) {
      const c = x === x1 ? PEDRA_LUZ : x === x0 ? PEDRA_SOMBRA : (y + (x >> 1)) % 5 === 0 ? PEDRA_SOMBRA : PEDRA;
      tela.pintar(x, y, c);
    }
  }
  const meio = (x0 + x1) / 2;
  const meia = (x1 - x0) / 2 + 1;
  for (let j = 0; j < alturaTelhado; j++) {
    const w = Math.round((meia * (j + 1)) / alturaTelhado);
    for (let x = Math.round(meio - w); x <= Math.round(meio + w); x++) {
      tela.pintar(x, topo - alturaTelhado + j, x > meio ? TELHADO_LUZ : TELHADO);
    }
  }
}

function janela(tela, x, y, alta = 2) {
  for (let j = 0; j < alta; j++) tela.pintar(x, y + j, JANELA);
  tela.pintar(x, y - 1, JANELA_BORDA);
}

export const TOCHAS = [
  { x: 63, y: 94 },
  { x: 108, y: 94 },
  { x: 80, y: 100 },
  { x: 92, y: 100 },
];

function desenharCastelo(tela) {
  // Muralha com ameias.
  for (let y = 96; y < 109; y++) {
    for (let x = 58; x <= 113; x++) {
      const tijolo = (y % 3 === 0 && (x + y) % 2 === 0) || ((x + (Math.floor(y / 3) % 2) * 3) % 6 === 0 && y % 3 !== 0);
      tela.pintar(x, y, tijolo ? PEDRA_SOMBRA : x > 100 ? PEDRA_LUZ : PEDRA);
    }
  }
  for (let x = 58; x <= 113; x += 3) tela.retangulo(x, 94, 2, 2, PEDRA);
  // Torres laterais e torre de menagem.
  torre(tela, 53, 61, 85, 109, 9);
  torre(tela, 110, 118, 85, 109, 9);
  torre(tela, 79, 92, 72, 97, 13);
  for (let x = 79; x <= 92; x += 3) tela.retangulo(x, 70, 2, 2, PEDRA_LUZ);
  // Portão com luz lá dentro.
  for (let y = 101; y < 109; y++) for (let x = 83; x <= 88; x++) {
    const arco = y > 101 || (x > 83 && x < 88);
    if (arco) tela.pintar(x, y, y > 105 ? cor(0xd98a3f) : cor(0x8c4a2a));
  }
  for (const [x, y] of [[82, 77], [89, 77], [85, 84], [57, 91], [114, 91], [67, 100], [73, 100], [98, 100], [104, 100]]) janela(tela, x, y);
  // Mastro da bandeira.
  for (let y = 50; y < 59; y++) tela.pintar(85, y, cor(0x8a8494));
}

function pinheiro(tela, x, base, altura, largura) {
  const escuro = cor(0x0c1121);
  const luz = cor(0x18213a);
  for (let j = 0; j < altura; j++) {
    const y = base - j;
    // Camadas de galhos: a largura cai em dente de serra.
    const camada = (j % 5) / 5;
    const w = Math.max(0, Math.round(largura * (1 - j / altura) * (1 - 0.45 * camada)));
    for (let i = -w; i <= w; i++) tela.pintar(x + i, y, i === w && x < LUA.x + 40 ? luz : escuro);
  }
  tela.pintar(x, base - altura, escuro);
}

function desenharPinheiros(tela) {
  const lugares = [
    [4, 26, 6], [13, 20, 5], [22, 30, 7], [33, 17, 4], [41, 12, 3],
    [128, 13, 3], [137, 19, 4], [147, 24, 5], [158, 16, 4], [170, 27, 6], [181, 21, 5], [193, 30, 7],
    [205, 22, 5], [216, 33, 7], [229, 25, 6], [241, 36, 8], [256, 28, 6], [270, 38, 8], [286, 30, 7], [300, 40, 9], [315, 33, 7],
  ];
  for (const [x, altura, largura] of lugares) pinheiro(tela, x, LAGO + 1, altura, largura);
}

function desenharMargem(tela) {
  const grama = cor(0x0d1422);
  const folha = cor(0x162238);
  for (let y = FUNDO_LAGO; y < ALTURA; y++) for (let x = 0; x < LARGURA; x++) tela.pintar(x, y, grama);
  // Juncos à esquerda, por cima da água.
  for (let i = 0; i < 26; i++) {
    const x = Math.floor(hash(i, 21) * 46);
    const altura = 6 + Math.floor(hash(i, 22) * 18);
    for (let j = 0; j < altura; j++) tela.pintar(x + (j > altura * 0.6 && i % 2 ? 1 : 0), FUNDO_LAGO - j, j === altura - 1 ? folha : grama);
  }
}

// ---- Partes animadas sobre o terreno ----

const CHAMA = [0xfff4b0, 0xffd35a, 0xff9a2e, 0xe2561e].map(cor);
const LUZ_TOCHA = cor(0xff9a48);

function desenharTochas(tela, t) {
  TOCHAS.forEach((tocha, k) => {
    const forca = 0.6 + 0.4 * hash(k, t, 31);
    // Brilho nas pedras em volta, que oscila com a chama.
    const raio = 2 + forca * 1.6;
    for (let y = Math.floor(tocha.y - raio); y <= tocha.y + raio; y++) {
      for (let x = Math.floor(tocha.x - raio); x <= tocha.x + raio; x++) {
        const d = Math.hypot(x - tocha.x, y - tocha.y);
        if (d > raio || !tela.dentro(x, y)) continue;
        // Borda pontilhada em vez de um disco liso.
        if (d > raio * 0.55 && limiar(x, y) < 0.5) continue;
        tela.clarear(x, y, LUZ_TOCHA, (d < raio * 0.55 ? 0.34 : 0.18) * forca);
      }
    }
    tela.pintar(tocha.x, tocha.y + 1, cor(0x3a2418)); // suporte
    const altura = 1 + Math.floor(hash(k, t, 32) * 3);
    const desvio = hash(k, t, 33) < 0.3 ? -1 : hash(k, t, 33) > 0.7 ? 1 : 0;
    for (let j = 0; j < altura; j++) tela.pintar(tocha.x + (j === altura - 1 ? desvio : 0), tocha.y - j, CHAMA[Math.min(3, j + (forca < 0.75 ? 1 : 0))]);
  });
}

function desenharBandeira(tela, t) {
  const pano = cor(0xe0a800);
  const dobra = cor(0xa87400);
  for (let i = 1; i <= 8; i++) {
    const onda = Math.round(Math.sin(TAU * (2 * t / QUADROS) - i * 0.8) * (i / 6));
    for (let j = 0; j < 4; j++) {
      const c = Math.sin(TAU * (2 * t / QUADROS) - i * 0.8) > 0.3 ? dobra : pano;
      if (i === 8 && (j === 1 || j === 2)) continue; // rabo de andorinha
      tela.pintar(85 + i, 50 + j + onda, c);
    }
  }
}

// O lago reflete, de cabeça para baixo e ondulando, o que está acima da margem.
const AGUA = cor(0x0d1630);

function desenharLago(tela, t) {
  const fonte = tela.copia();
  for (let y = LAGO; y < FUNDO_LAGO; y++) {
    const d = y - LAGO;
    const origem = LAGO - 1 - Math.floor(d * 0.85);
    const amplitude = 0.6 + d / 16;
    const desvio = Math.round(amplitude * Math.sin(TAU * (3 * t / QUADROS) + d * 0.9) + 0.6 * Math.sin(TAU * (t / QUADROS) + d * 0.37));
    const escurecer = Math.min(0.85, 0.38 + d / 60);
    for (let x = 0; x < LARGURA; x++) {
      const xs = Math.min(LARGURA - 1, Math.max(0, x + desvio));
      let c = misturar(fonte.pegar(xs, Math.max(0, origem)), AGUA, escurecer);
      // Linhas de luz na água, mais frequentes perto da margem.
      if ((d % 4 === 1) && ruido(x + t * 2, d, 5, QUADROS * 2 / 5, 41) > 0.78) c = misturar(c, cor(0x7a6fa8), 0.35);
      tela.pintar(x, y, c);
    }
  }
  // Reflexo da lua: traços que cintilam numa coluna que se abre para perto.
  for (let y = LAGO + 1; y < FUNDO_LAGO - 4; y++) {
    const d = y - LAGO;
    const meia = 2 + Math.floor(d / 5);
    for (let x = LUA.x - meia; x <= LUA.x + meia; x++) {
      const v = hash(Math.floor((x + Math.round(1.5 * Math.sin(TAU * (2 * t / QUADROS) + d * 0.5))) / 2), y, Math.floor(t / 2), 51);
      const centro = 1 - Math.abs(x - LUA.x) / (meia + 1);
      if (v < 0.15 + 0.5 * centro) tela.clarear(x, y, cor(0xf3e6c0), d % 2 ? 0.25 : 0.55 * centro + 0.15);
    }
  }
}

const VAGALUMES = Array.from({ length: 12 }, (_, i) => ({
  cx: i < 6 ? 8 + hash(i, 61) * 44 : 124 + hash(i, 61) * 96,
  cy: 96 + hash(i, 62) * 26,
  ax: 3 + hash(i, 63) * 7,
  ay: 2 + hash(i, 64) * 5,
  kx: 1 + (i % 2),
  ky: 1 + (Math.floor(i / 2) % 2),
  fase: hash(i, 65),
}));

function desenharVagalumes(tela, t) {
  for (const v of VAGALUMES) {
    const a = TAU * (t / QUADROS + v.fase);
    const brilho = Math.sin(a * 2 + v.fase * 7);
    if (brilho < -0.2) continue;
    const x = Math.round(v.cx + v.ax * Math.sin(a * v.kx));
    const y = Math.round(v.cy + v.ay * Math.sin(a * v.ky + 1.3));
    if (brilho > 0.4) for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) tela.clarear(x + dx, y + dy, cor(0xb8e65a), 0.35);
    tela.pintar(x, y, brilho > 0.4 ? cor(0xf2ffa6) : cor(0xa6cc52));
  }
}

// ---- Montagem ----

function ampliar(tela) {
  const l = tela.l * ESCALA;
  const saida = Buffer.alloc(l * tela.a * ESCALA * 3);
  for (let y = 0; y < tela.a * ESCALA; y++) {
    const ly = Math.floor(y / ESCALA);
    for (let x = 0; x < l; x++) {
      const o = (ly * tela.l + Math.floor(x / ESCALA)) * 3;
      const d = (y * l + x) * 3;
      saida[d] = tela.px[o];
      saida[d + 1] = tela.px[o + 1];
      saida[d + 2] = tela.px[o + 2];
    }
  }
  return saida;
}

// Devolve os QUADROS quadros RGB de (LARGURA × ESCALA) × (ALTURA × ESCALA).
export function quadrosDoFundo() {
  const ceu = new Tela();
  desenharCeu(ceu);
  desenharLua(ceu);
  const terreno = new Tela();
  desenharMontanhas(terreno);
  desenharColina(terreno);
  desenharCastelo(terreno);
  desenharPinheiros(terreno);
  const margem = new Tela();
  desenharMargem(margem);

  const quadros = [];
  for (let t = 0; t < QUADROS; t++) {
    const tela = ceu.copia();
    desenharEstrelas(tela, t);
    desenharNuvens(tela, t);
    tela.sobrepor(terreno);
    desenharTochas(tela, t);
    desenharBandeira(tela, t);
    desenharLago(tela, t);
    tela.sobrepor(margem);
    desenharVagalumes(tela, t);
    quadros.push(ampliar(tela));
  }
  return quadros;
}
