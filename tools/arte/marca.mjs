// A marca do Quorvaline: o logotipo da barra (letreiro dourado em pixel art) e o ícone do
// aplicativo (um Q dourado num quadrado arredondado índigo), desenhado em qualquer tamanho.

const LETRAS = {
  Q: ['.###.', '#...#', '#...#', '#...#', '#.#.#', '#..#.', '.##.#'],
  U: ['#...#', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
  O: ['.###.', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
  R: ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'],
  V: ['#...#', '#...#', '#...#', '#...#', '.#.#.', '.#.#.', '..#..'],
  A: ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
  L: ['#....', '#....', '#....', '#....', '#....', '#....', '#####'],
  I: ['###', '.#.', '.#.', '.#.', '.#.', '.#.', '###'],
  N: ['#...#', '##..#', '##..#', '#.#.#', '#..##', '#..##', '#...#'],
  E: ['#####', '#....', '#....', '####.', '#....', '#....', '#####'],
};

const rgb = (hex) => [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255];
// Do alto para baixo da letra: o dourado da paleta da página, claro em cima.
const DOURADO = [0xfff6c2, 0xffe56b, 0xffd735, 0xffcb05, 0xf0b800, 0xe0a800, 0xc08a00].map(rgb);
const CONTORNO = rgb(0x1c1305);

export const LOGO_LARGURA = 260;
export const LOGO_ALTURA = 52;

// RGBA 260 × 52: "QUORVALINE" com contorno escuro, sombra e um filete com losango embaixo.
export function logo() {
  const l = LOGO_LARGURA;
  const a = LOGO_ALTURA;
  const CELULA = 4;
  const texto = 'QUORVALINE';
  const largura = [...texto].reduce((s, c) => s + LETRAS[c][0].length, 0) * CELULA + (texto.length - 1) * CELULA;
  const x0 = Math.floor((l - largura) / 2);
  const y0 = 6;
  const letra = new Uint8Array(l * a); // 1 + linha da célula onde há letra
  let x = x0;
  for (const c of texto) {
    const g = LETRAS[c];
    for (let j = 0; j < 7; j++) {
      for (let i = 0; i < g[j].length; i++) {
        if (g[j][i] !== '#') continue;
        const topoLivre = j === 0 || g[j - 1][i] !== '#';
        for (let dy = 0; dy < CELULA; dy++) {
          for (let dx = 0; dx < CELULA; dx++) letra[(y0 + j * CELULA + dy) * l + x + i * CELULA + dx] = topoLivre && dy === 0 ? 255 : 1;
        }
      }
    }
    x += (g[0].length + 1) * CELULA;
  }

  const px = new Uint8Array(l * a * 4);
  const pintar = (x, y, c, alfa = 255) => {
    const i = (y * l + x) * 4;
    px.set([...c, alfa], i);
  };
  const perto = (x, y, r) => {
    for (let dy = -r; dy <= r; dy++) for (let dx = -r; dx <= r; dx++) {
      const xx = x + dx;
      const yy = y + dy;
      if (xx >= 0 && yy >= 0 && xx < l && yy < a && letra[yy * l + xx]) return true;
    }
    return false;
  };
  // Filete: uma linha dourada que se afina nas pontas, com um losango no meio.
  const filete = new Uint8Array(l * a);
  const yf = 44;
  for (let x = 24; x < l - 24; x++) {
    const meio = Math.abs(x - l / 2);
    if (meio > 10 && (meio < 110 || x % 2 === 0)) filete[yf * l + x] = 1;
  }
  for (let dy = -4; dy <= 4; dy++) for (let dx = -4; dx <= 4; dx++) {
    if (Math.abs(dx) + Math.abs(dy) <= 4) filete[(yf + dy) * l + l / 2 + dx] = Math.abs(dx) + Math.abs(dy) <= 1 ? 2 : 1;
  }
  const pertoFilete = (x, y) => {
    for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) if (filete[(y + dy) * l + x + dx]) return true;
    return false;
  };

  for (let y = 0; y < a; y++) {
    for (let x = 0; x < l; x++) {
      const v = letra[y * l + x];
      if (v) {
        const c = v === 255 ? rgb(0xfffbe6) : DOURADO[Math.min(DOURADO.length - 1, Math.floor(((y - y0) / 28) * DOURADO.length))];
        pintar(x, y, c);
      } else if (filete[y * l + x]) {
        pintar(x, y, filete[y * l + x] === 2 ? rgb(0xfff6c2) : DOURADO[4]);
      } else if (perto(x, y, 2) || (y > 1 && y < a - 1 && x > 0 && x < l - 1 && pertoFilete(x, y))) {
        pintar(x, y, CONTORNO, 235);
      } else if (x >= 2 && y >= 3 && perto(x - 2, y - 3, 2)) {
        pintar(x, y, [0, 0, 0], 110); // sombra projetada
      }
    }
  }
  return px;
}

// ---- Ícone ----

function dentroDoQuadrado(u, v, raio) {
  const dx = Math.max(Math.abs(u - 0.5) - (0.5 - raio), 0);
  const dy = Math.max(Math.abs(v - 0.5) - (0.5 - raio), 0);
  return dx * dx + dy * dy <= raio * raio;
}

function distanciaSegmento(u, v, [ax, ay], [bx, by]) {
  const t = Math.max(0, Math.min(1, ((u - ax) * (bx - ax) + (v - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)));
  return Math.hypot(u - ax - t * (bx - ax), v - ay - t * (by - ay));
}

// Cor (RGB, 0–1) do ponto (u, v) do ícone, com u e v em [0, 1].
function amostra(u, v) {
  if (!dentroDoQuadrado(u, v, 0.22)) return null;
  const borda = !dentroDoQuadrado((u - 0.5) / 0.94 + 0.5, (v - 0.5) / 0.94 + 0.5, 0.2);
  const d = Math.hypot(u - 0.5, v - 0.47);
  const anel = d < 0.29 && d > 0.18;
  const rabo = distanciaSegmento(u, v, [0.58, 0.6], [0.76, 0.78]) < 0.055;
  // Estrela de quatro pontas no canto.
  const brilho = Math.abs(u - 0.79) + Math.abs(v - 0.2) < 0.07 && Math.abs(u - 0.79) * Math.abs(v - 0.2) < 0.0003;
  if (anel || rabo || brilho) {
    const t = Math.min(1, Math.max(0, (v - 0.14) / 0.7));
    const claro = [1, 0.93, 0.55];
    const escuro = [0.84, 0.6, 0];
    return claro.map((c, i) => c + (escuro[i] - c) * t);
  }
  if (borda) return [0.33, 0.29, 0.62, 1];
  // Fundo: índigo da cena, mais claro em cima.
  const t = v;
  return [0.16 - 0.11 * t, 0.15 - 0.1 * t, 0.36 - 0.25 * t];
}

// RGBA n × n, com 4 × 4 amostras por pixel.
export function icone(n) {
  const px = new Uint8Array(n * n * 4);
  const S = 4;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const soma = [0, 0, 0, 0];
      for (let j = 0; j < S; j++) {
        for (let i = 0; i < S; i++) {
          const c = amostra((x + (i + 0.5) / S) / n, (y + (j + 0.5) / S) / n);
          if (!c) continue;
          for (let k = 0; k < 3; k++) soma[k] += c[k];
          soma[3] += 1;
        }
      }
      const i = (y * n + x) * 4;
      if (soma[3] === 0) continue;
      for (let k = 0; k < 3; k++) px[i + k] = Math.round((soma[k] / soma[3]) * 255);
      px[i + 3] = Math.round((soma[3] / (S * S)) * 255);
    }
  }
  return px;
}
