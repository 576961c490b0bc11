#!/usr/bin/env bash
# Benchmarks of the update engine against nginx on 127.0.0.1, each as a ratio of wall time to
# a reference tool doing the same work; plus the driver's peak RSS.
#   (a) full install, ~1 GiB in 200 files       vs curl --parallel --parallel-max 4
#   (b) full install, 5000 files of ~20 KiB     vs the same curl
#   (c) verificarTudo over the installed 1 GiB  vs openssl dgst -sha256 over the same files
#   (c2) verificarTudo over 10,000 small files  vs the same openssl
#   (d) trusted run over 10,000 installed files vs find -printf '%s %T@'
#   (e) install from gzip objects               vs gzip -dc | sha256sum per object
#   peak RSS of the driver for (a) and for one 2 GiB file
#   (mem) peak RSS of a body at its bound held whole: the manifest's fetch (256 MiB) and the
#         installer's download (512 MiB), with a Content-Length and chunked; and of an update
#         run whose signature is 16 MiB of spaces (bench/memoria.cpp, loopback server)
# Usage: bash bench/medir.sh [BUILD]   (cmake --build build --target bench builds and runs it)
# Needs GNU time, curl, openssl, gzip and about 12 GiB free under ${TMPDIR:-/tmp}.
# Every time is the median and the best of QV_BENCH_REPETICOES runs (default 3), with the page
# cache warm. QV_BENCH_CASOS picks cases, e.g. "c c2 d" (default: all; "rss" and "mem" come last).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$raiz/build}" && pwd)
repeticoes=${QV_BENCH_REPETICOES:-3}
casos=" ${QV_BENCH_CASOS:-a b c c2 d e rss mem} "
caso() { [[ $casos == *" $1 "* ]]; }
motorista=$build/tests/ponta_a_ponta/qv_motorista
publicar=$build/tools/publicar/qv_publicar
gerar=$build/bench/qv_bench_gerar
for exe in "$motorista" "$publicar" "$gerar"; do
  [ -x "$exe" ] || { echo "falta $exe: cmake --build $build --target bench" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "falta GNU time (apt-get install time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-XXXXXX")
nginx_sh=$raiz/tests/ponta_a_ponta/nginx.sh
encerrar() {
  bash "$nginx_sh" parar "$tmp/nginx" || true
  rm -rf "$tmp"
}
trap encerrar EXIT

chave=$("$publicar" gerar-chave "$tmp/chave.pem")
mkdir -p "$tmp/www"
url=$(bash "$nginx_sh" iniciar "$tmp/www" "$tmp/nginx")

# Wall seconds of one command (nanosecond clock), its peak RSS in KiB in $tmp/rss.
medir_uma() {
  local inicio fim
  inicio=$(date +%s%N)
  /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null || {
    echo "falhou: $*" >&2
    return 1
  }
  fim=$(date +%s%N)
  echo "$(( (fim - inicio) / 1000 ))"
}

# "median best" of the repetitions, in microseconds; `preparar` runs before each, untimed.
melhor() {
  local preparar=$1 us tempos=()
  shift
  for _ in $(seq 1 "$repeticoes"); do
    eval "$preparar"
    us=$(medir_uma "$@") || return 1
    tempos+=("$us")
  done
  printf '%s\n' "${tempos[@]}" | sort -n | awk '{ t[NR] = $1 }
    END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%d %d\n", m, t[1] }'
}

segundos() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
razao() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
relatar() {  # name, engine "median best", reference "median best", target
  local motor=($2) ref=($3)
  printf '%-48s motor %8ss  referência %8ss  razão %5s  (alvo %s)  [melhor: %ss / %ss = %s]\n' "$1" \
    "$(segundos "${motor[0]}")" "$(segundos "${ref[0]}")" "$(razao "${motor[0]}" "${ref[0]}")" "$4" \
    "$(segundos "${motor[1]}")" "$(segundos "${ref[1]}")" "$(razao "${motor[1]}" "${ref[1]}")"
}

publicar_arvore() {  # name, N, min, max, aleatorio|texto, auto|sempre|nunca
  [ ! -d "$tmp/www/$1" ] || return 0
  "$gerar" arvore "$tmp/origem-$1" "$2" "$3" "$4" "$5"
  "$publicar" publicar --origem "$tmp/origem-$1" --destino "$tmp/www/$1" --chave "$tmp/chave.pem" \
    --versao "$1" --executavel "p0/q0/arquivo0.dat" --gzip "$6" >/dev/null
  "$gerar" curl "$tmp/www/$1/manifest.json" "$url/$1" "$tmp/curl-$1" >"$tmp/lista-$1.txt"
}

export tmp

echo "preparando os dados em $tmp ... (casos:$casos; $repeticoes repetições; tempos: mediana, e o melhor à parte)"
if caso a || caso c; then publicar_arvore a 200 $((1024 * 1024)) $((9 * 1024 * 1024)) aleatorio nunca; fi
if caso b; then publicar_arvore b 5000 $((16 * 1024)) $((24 * 1024)) aleatorio nunca; fi
if caso c2 || caso d; then publicar_arvore d 10000 1024 4096 aleatorio nunca; fi
if caso e; then publicar_arvore e 100 $((1536 * 1024)) $((3584 * 1024)) texto sempre; fi
if caso rss; then
  publicar_arvore a 200 $((1024 * 1024)) $((9 * 1024 * 1024)) aleatorio nunca
  publicar_arvore f 1 $((2048 * 1024 * 1024)) $((2048 * 1024 * 1024)) aleatorio nunca
fi
# Warm the page cache for nginx and the references alike.
cat "$tmp"/www/*/arquivos/*/* >/dev/null 2>&1 || true  # nothing to warm when only "mem" runs
echo

# One untimed install for the cases that run over an installed tree.
instalar() {  # tree
  [ -d "$tmp/local-$1" ] || env LOCALAPPDATA="$tmp/local-$1" QUORVALINE_PATCH_URL="$url/$1" "$motorista" "$chave" >/dev/null
}

if caso a; then
  a_motor=$(melhor 'rm -rf "$tmp/local-a"' env LOCALAPPDATA="$tmp/local-a" QUORVALINE_PATCH_URL="$url/a" "$motorista" "$chave")
  a_curl=$(melhor 'rm -rf "$tmp/curl-a"' curl --silent --no-progress-meter --fail --parallel --parallel-max 4 --create-dirs --config "$tmp/lista-a.txt")
  relatar "(a) instalação de ~1 GiB em 200 arquivos" "$a_motor" "$a_curl" "≤ 1.1"
fi

if caso b; then
  b_motor=$(melhor 'rm -rf "$tmp/local-b"' env LOCALAPPDATA="$tmp/local-b" QUORVALINE_PATCH_URL="$url/b" "$motorista" "$chave")
  b_curl=$(melhor 'rm -rf "$tmp/curl-b"' curl --silent --no-progress-meter --fail --parallel --parallel-max 4 --create-dirs --config "$tmp/lista-b.txt")
  relatar "(b) instalação de 5000 arquivos de ~20 KiB" "$b_motor" "$b_curl" "≤ 1.25"
fi

if caso c; then
  instalar a
  c_motor=$(melhor : env LOCALAPPDATA="$tmp/local-a" QUORVALINE_PATCH_URL="$url/a" "$motorista" "$chave" --verificar-tudo)
  c_ref=$(melhor : bash -c 'find "$tmp/local-a/Quorvaline/cliente" -type f -print0 | xargs -0 openssl dgst -sha256')
  relatar "(c) verificarTudo sobre o 1 GiB instalado" "$c_motor" "$c_ref" "≤ 0.35"
fi

if caso c2; then
  instalar d
  c2_motor=$(melhor : env LOCALAPPDATA="$tmp/local-d" QUORVALINE_PATCH_URL="$url/d" "$motorista" "$chave" --verificar-tudo)
  c2_ref=$(melhor : bash -c 'find "$tmp/local-d/Quorvaline/cliente" -type f -print0 | xargs -0 openssl dgst -sha256')
  relatar "(c2) verificarTudo sobre 10.000 arquivos pequenos" "$c2_motor" "$c2_ref" "não acima da de antes"
fi

if caso d; then
  instalar d
  d_motor=$(melhor : env LOCALAPPDATA="$tmp/local-d" QUORVALINE_PATCH_URL="$url/d" "$motorista" "$chave")
  d_ref=$(melhor : find "$tmp/local-d/Quorvaline/cliente" -type f -printf '%s %T@\n')
  relatar "(d) execução confiante sobre 10.000 arquivos" "$d_motor" "$d_ref" "≤ 2"
fi

if caso e; then
  e_motor=$(melhor 'rm -rf "$tmp/local-e"' env LOCALAPPDATA="$tmp/local-e" QUORVALINE_PATCH_URL="$url/e" "$motorista" "$chave")
  e_ref=$(melhor : bash -c 'for o in "$tmp"/www/e/arquivos/*/*.gz; do gzip -dc "$o" | sha256sum; done')
  relatar "(e) instalação de objetos gzip ($(du -sh "$tmp/origem-e" | cut -f1))" "$e_motor" "$e_ref" "≤ 0.7"
fi

if caso rss; then
  rm -rf "$tmp/local-a"
  medir_uma env LOCALAPPDATA="$tmp/local-a" QUORVALINE_PATCH_URL="$url/a" "$motorista" "$chave" >/dev/null
  rss_a=$(cat "$tmp/rss")
  rm -rf "$tmp/local-f"
  f_us=$(medir_uma env LOCALAPPDATA="$tmp/local-f" QUORVALINE_PATCH_URL="$url/f" "$motorista" "$chave")
  rss_f=$(cat "$tmp/rss")
  echo
  printf 'pico de RSS do motor: (a) %s MiB; um arquivo de 2 GiB %s MiB em %ss (alvo ≤ 32 MiB)\n' \
    "$((rss_a / 1024))" "$((rss_f / 1024))" "$(segundos "$f_us")"
fi

if caso mem; then
  memoria=$build/bench/qv_bench_memoria
  echo
  if [ -x "$memoria" ]; then
    echo "pico de RSS de um corpo guardado inteiro (alvo: o limite e pouco mais):"
    for documento in documento instalador; do
      for enquadramento in comprimento blocos; do "$memoria" "$documento" "$enquadramento"; done
    done
    "$memoria" assinatura
  else
    echo "(mem) pulado: $memoria só existe num build com os testes" >&2
  fi
fi
