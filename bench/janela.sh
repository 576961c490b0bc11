#!/usr/bin/env bash
# The launcher's window as a player meets it, on a virtual display, with an installed client
# and every server on 127.0.0.1 (nginx for the patch tree, the news and the update feed; a
# listener for the game server):
#   start-up   process start → window mapped → "Pronto para jogar!" shown, and the delay between
#              the feed's answer and the manifest request (nginx's log, in ms)
#   exit       window gone → process ended, and click → process ended, after "✕" and JOGAR
#   idle       CPU over 30 s and total PSS (launcher and its web processes), beside the stock
#              MiniBrowser showing the same page files
#   dripped    a feed that offers a newer launcher whose installer comes in 16-byte writes from
#   self-update GOTEJAR, each on the wire at once: the peak resident memory of the launcher's
#              process and of its largest web process, and the time from a click on "✕" during
#              the download to the process's end
# Every figure is the median and the best of the runs.
#
#   bash bench/janela.sh LANCADOR SONDA PUBLICAR OUVINTE CHAVE.pem PORTA PORTA_JOGO UI GOTEJAR [PARADO]
#   (cmake --build build --target bench_janela builds and runs it)
#
# LANCADOR is built against CHAVE.pem, http://127.0.0.1:PORTA/patch and 127.0.0.1:PORTA_JOGO.
# QV_BENCH_FUNDO_PARADO=1 times start-up also with PARADO, the same launcher built against a
# copy of UI whose fundo.png is the animation's first frame as a plain PNG (the build makes it
# only then), its starts alternated with LANCADOR's: WebKit decodes every frame of fundo.png on
# the page's main thread as soon as the file is in, and the page's replies wait behind it.
# QV_BENCH_INICIOS starts (default 10) for start-up and each exit; QV_BENCH_OCIOSO idle rounds
# (default 10) of 30 s each, the launcher and MiniBrowser side by side on displays of their own.
# QV_BENCH_GOTEJOS dripped self-updates (default 3) of an installer of QV_BENCH_GOTEJO_MIB MiB
# (default 400; the launcher holds at most 512), each closed QV_BENCH_GOTEJO_S s after the map
# (default 100, within the self-update's 120 s deadline); a run whose processes pass 4096 MiB
# together is closed, or killed, there and then (the probe's QV_SONDA_LIMITE_MIB).
# QV_BENCH_GOTEJO_ESCRITA sets the writes' size (default 16): larger ones bring the whole
# installer in before the deadline, for its memory at full size.
# WebKit renders in software without compositing, as on the Xvfb run of tools/demo.sh and the
# window tests (QV_BENCH_GPU=1 leaves WebKit its own choice, GL through llvmpipe here).
set -euo pipefail
[ $# -eq 9 ] || [ $# -eq 10 ] || { sed -n '2,33p' "$0" >&2; exit 2; }
lancador=$1 sonda=$2 publicar=$3 ouvinte=$4 chave=$5 porta=$6 porta_jogo=$7 ui=$8 gotejar=$9
parado=""
if [ -n "${QV_BENCH_FUNDO_PARADO:-}" ]; then
  parado=${10:?QV_BENCH_FUNDO_PARADO pede o launcher PARADO}
fi
inicios=${QV_BENCH_INICIOS:-10}
rodadas=${QV_BENCH_OCIOSO:-10}
gotejos=${QV_BENCH_GOTEJOS:-3}
gotejo_mib=${QV_BENCH_GOTEJO_MIB:-400}
gotejo_s=${QV_BENCH_GOTEJO_S:-100}
gotejo_escrita=${QV_BENCH_GOTEJO_ESCRITA:-16}
minibrowser=${QV_MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for exe in "$lancador" "$sonda" "$publicar" "$ouvinte" "$gotejar" "$nginx" "$minibrowser" ${parado:+"$parado"}; do
  [ -x "$exe" ] || { echo "falta $exe" >&2; exit 1; }
done
if [ -n "${QV_BENCH_GPU:-}" ]; then
  unset WEBKIT_DISABLE_DMABUF_RENDERER WEBKIT_DISABLE_COMPOSITING_MODE
else
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-janela-XXXXXX")
pids=()
encerrar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$tmp/nginx/nginx.pid" ] && kill "$(cat "$tmp/nginx/nginx.pid")" 2>/dev/null || true
  sleep 0.2
  rm -rf "$tmp"
}
trap encerrar EXIT

# The patch tree: a small client, the news and a feed that offers this same launcher version.
mkdir -p "$tmp/origem/dados" "$tmp/raiz/patch/launcher" "$tmp/nginx/tmp"
printf '#!/bin/sh\npwd > jogo_iniciado.txt\n' >"$tmp/origem/QuorvalineOT.exe"
head -c 2000000 /dev/urandom >"$tmp/origem/dados/mundo.bin"
printf 'configuração\n' >"$tmp/origem/dados/config.txt"
printf '{"noticias":[{"data":"15/12","titulo":"Medição","texto":"Servido pelo nginx local."}]}' >"$tmp/noticias.json"
"$publicar" publicar --origem "$tmp/origem" --destino "$tmp/raiz/patch" --chave "$chave" --versao 1.0.0 \
  --executavel QuorvalineOT.exe --noticias "$tmp/noticias.json" >/dev/null
printf '{"version":"1.0.3","platforms":{"windows-x86_64":{"url":"http://127.0.0.1:%s/x","signature":"x"}}}' \
  "$porta" >"$tmp/raiz/patch/launcher/latest.json"

# nginx on the fixed port the launcher was built for; the log line starts with the time the
# answer went out (ms resolution).
cat >"$tmp/nginx/nginx.conf" <<EOF
$([ "$(id -u)" -eq 0 ] && echo "user $(id -un) $(id -gn);")
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 256; }
http {
  log_format qv '\$msec \$request \$status';
  access_log $tmp/nginx/access.log qv;
  client_body_temp_path $tmp/nginx/tmp/c; proxy_temp_path $tmp/nginx/tmp/p; fastcgi_temp_path $tmp/nginx/tmp/f;
  uwsgi_temp_path $tmp/nginx/tmp/u; scgi_temp_path $tmp/nginx/tmp/s;
  types { application/json json; text/plain sig; }
  default_type application/octet-stream;
  server { listen 127.0.0.1:$porta; root $tmp/raiz; location / { } }
}
EOF
"$nginx" -p "$tmp/nginx" -e "$tmp/nginx/error.log" -c "$tmp/nginx/nginx.conf"
"$ouvinte" "$porta_jogo" "$tmp/sondas" &
pids+=("$!")
export LOCALAPPDATA=$tmp/local

mediana_melhor() {  # numbers on stdin → "median X  best Y"
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "sem dados"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "mediana %8.1f  melhor %8.1f", m, v[1] }'
}

# The phase line ("fase"), at the footer's left, and the two buttons.
regiao="24 455 300 30"
fechar="937 17"
jogar="840 490"
ref=$tmp/referencia.txt
visor() { xvfb-run -a -s "-screen 0 1280x800x24" "$@"; }

echo "instalando o cliente e guardando o aspecto de \"Pronto para jogar!\" ..."
visor "$sonda" medir "$ref" $regiao $fechar -- "$lancador" >/dev/null
[ -s "$ref" ] || { echo "sem referência" >&2; exit 1; }
grep -q '"versao":"1.0.0"' "$tmp/local/Quorvaline/estado.json" || { echo "o cliente não foi instalado" >&2; exit 1; }
# The text's edges over the background differ from the animated page's, so a reference of its own.
ref_parado=$tmp/referencia_parado.txt
if [ -n "$parado" ]; then
  echo "guardando o aspecto de \"Pronto para jogar!\" com o fundo parado ..."
  visor "$sonda" medir "$ref_parado" $regiao $fechar -- "$parado" >/dev/null
  [ -s "$ref_parado" ] || { echo "sem referência do fundo parado" >&2; exit 1; }
fi

: >"$tmp/inicios.txt"
: >"$tmp/inicios_parado.txt"
medir_inicio() {  # button, label, launcher, reference, file of results
  local linha inicio
  linha=$(visor "$sonda" medir "$4" $regiao $1 -- "$3" 2>/dev/null | grep '^inicio_unix_ms') ||
    { echo "uma medição falhou" >&2; return 0; }
  inicio=$(awk '{ print $2 }' <<<"$linha")
  # The feed's answer and the manifest request of this start, from nginx's log.
  awk -v i="$inicio" -v linha="$linha" -v rotulo="$2" '
    $1 * 1000 >= i && $3 == "/patch/launcher/latest.json" && !feed { feed = $1 * 1000 }
    $1 * 1000 >= i && $3 ~ /^\/patch\/manifest\.json(\?|$)/ && !manifesto { manifesto = $1 * 1000 }
    END { split(linha, c, " "); print rotulo, c[4], c[6], manifesto - feed, c[12] - c[10], c[12] - c[8] }' \
    "$tmp/nginx/access.log" >>"$5"
  sleep 0.5
}
medir_inicios() {  # button, label
  for _ in $(seq 1 "$inicios"); do
    medir_inicio "$1" "$2" "$lancador" "$ref" "$tmp/inicios.txt"
    # Alternated, so both launchers meet the same load on the shared machine.
    [ -z "$parado" ] || medir_inicio "$1" "$2" "$parado" "$ref_parado" "$tmp/inicios_parado.txt"
  done
}
echo "medindo $inicios inícios fechados em ✕ e $inicios fechados por JOGAR ..."
[ -z "$parado" ] || echo "(cada um seguido de um início com o fundo parado)"
medir_inicios "$fechar" fechar
medir_inicios "$jogar" jogar

linhas_inicio() {  # file of results, then what follows the "Pronto" and the manifest lines
  printf '  %-44s %s\n' "janela mapeada" "$(awk '{ print $2 }' "$1" | mediana_melhor)"
  printf '  %-44s %s%s\n' "\"Pronto para jogar!\" na tela" "$(awk '{ print $3 }' "$1" | mediana_melhor)" "$2"
  printf '  %-44s %s%s\n' "resposta do feed → pedido do manifesto" "$(awk '{ print $4 }' "$1" | mediana_melhor)" "$3"
}
echo
echo "início (ms desde o início do processo; $(grep -c . "$tmp/inicios.txt") medições, máquina compartilhada: ruído)"
linhas_inicio "$tmp/inicios.txt" "  (alvo mediana ≤ 1200)" "  (alvo ≤ 50)"
if [ -n "$parado" ]; then
  echo "início com o fundo parado, só o primeiro quadro de fundo.png ($(grep -c . "$tmp/inicios_parado.txt") medições)"
  linhas_inicio "$tmp/inicios_parado.txt" "" ""
fi
echo "saída (ms da janela sumir ao fim do processo)"
printf '  %-44s %s  (alvo ≤ 300)\n' "depois de ✕" "$(awk '$1 == "fechar" { print $5 }' "$tmp/inicios.txt" | mediana_melhor)"
printf '  %-44s %s  (alvo ≤ 300)\n' "depois de JOGAR" "$(awk '$1 == "jogar" { print $5 }' "$tmp/inicios.txt" | mediana_melhor)"
echo "saída (ms do clique ao fim do processo)"
printf '  %-44s %s\n' "✕" "$(awk '$1 == "fechar" { print $6 }' "$tmp/inicios.txt" | mediana_melhor)"
printf '  %-44s %s\n' "JOGAR" "$(awk '$1 == "jogar" { print $6 }' "$tmp/inicios.txt" | mediana_melhor)"

# Idle: CPU ticks of a process and its descendants, and their PSS in KiB.
arvore() {
  local p
  echo "$1"
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do arvore "$p"; done
}
ticks() { local t=0 p; for p in $(arvore "$1"); do t=$((t + $(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo "$t"; }
pss() { local t=0 p; for p in $(arvore "$1"); do t=$((t + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0))); done; echo "$t"; }

# One idle round of one program: started on its own display, left 10 s to settle, then measured
# over 30 s. Prints "CPU% PSS_MiB". The first argument names the round's PID file.
ocioso() {
  local arquivo=$tmp/alvo.$1
  shift
  rm -f "$arquivo" "$arquivo.fim"
  visor bash -c '
    arquivo=$1; shift
    "$@" >/dev/null 2>&1 & p=$!
    sleep 10
    echo "$p" >"$arquivo"
    while [ ! -e "$arquivo.fim" ]; do sleep 0.2; done
    kill "$p"; wait "$p" 2>/dev/null; true' _ "$arquivo" "$@" &
  local envoltorio=$! alvo="" t0 t1 kib
  for _ in $(seq 1 300); do [ -s "$arquivo" ] && break; sleep 0.1; done
  alvo=$(cat "$arquivo")
  t0=$(ticks "$alvo")
  sleep 30
  t1=$(ticks "$alvo")
  kib=$(pss "$alvo")
  touch "$arquivo.fim"
  wait "$envoltorio" || true
  rm -f "$arquivo" "$arquivo.fim"
  awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v k="$kib" 'BEGIN { printf "%.1f %.0f\n", d / hz / 30 * 100, k / 1024 }'
}

echo
echo "ocioso: $rodadas rodadas de 30 s (o launcher e o MiniBrowser lado a lado, cada um no seu display) ..."
mkdir -p "$tmp/mb"
: >"$tmp/ocioso.txt"
for _ in $(seq 1 "$rodadas"); do
  ocioso lancador "$lancador" >"$tmp/o_lancador" &
  o1=$!
  # MiniBrowser gets its own data folders, and the same page files.
  XDG_DATA_HOME=$tmp/mb XDG_CACHE_HOME=$tmp/mb ocioso mb "$minibrowser" "file://$ui/index.html" >"$tmp/o_mb" &
  o2=$!
  wait "$o1" "$o2"
  echo "$(cat "$tmp/o_lancador") $(cat "$tmp/o_mb")" >>"$tmp/ocioso.txt"
done
echo "ocioso (CPU em % de um núcleo durante 30 s; PSS total em MiB)"
printf '  %-44s %s\n' "CPU do launcher" "$(awk '{ print $1 }' "$tmp/ocioso.txt" | mediana_melhor)"
printf '  %-44s %s\n' "CPU do MiniBrowser" "$(awk '{ print $3 }' "$tmp/ocioso.txt" | mediana_melhor)"
printf '  %-44s %s\n' "PSS do launcher" "$(awk '{ print $2 }' "$tmp/ocioso.txt" | mediana_melhor)"
printf '  %-44s %s\n' "PSS do MiniBrowser" "$(awk '{ print $4 }' "$tmp/ocioso.txt" | mediana_melhor)"

# The dripped self-update: the feed now offers 1.0.4, whose installer the dripping server sends.
# Nothing of it is installed: its signature is not one.
"$gotejar" $((gotejo_mib << 20)) "$gotejo_escrita" "$tmp/gotejo.porta" "$tmp/gotejo.txt" &
pids+=("$!")
for _ in $(seq 1 100); do [ -s "$tmp/gotejo.porta" ] && break; sleep 0.1; done
[ -s "$tmp/gotejo.porta" ] || { echo "o servidor gotejante não abriu" >&2; exit 1; }
printf '{"version":"1.0.4","platforms":{"windows-x86_64":{"url":"http://127.0.0.1:%s/instalador.exe","signature":"x"}}}' \
  "$(cat "$tmp/gotejo.porta")" >"$tmp/raiz/patch/launcher/latest.json"
echo
echo "autoatualização gotejada: $gotejos rodadas, $gotejo_mib MiB em escritas de $gotejo_escrita bytes, ✕ $gotejo_s s depois do mapa ..."
: >"$tmp/gotejos.txt"
for _ in $(seq 1 "$gotejos"); do
  linha=$(visor "$sonda" fechar_durante $((gotejo_s * 1000)) $fechar -- "$lancador" 2>/dev/null | grep '^mapa ') ||
    { echo "uma medição falhou" >&2; continue; }
  sleep 0.5  # the server notes the connection's end
  echo "$linha $(tail -n 1 "$tmp/gotejo.txt" 2>/dev/null | awk '{ print $2 }')" >>"$tmp/gotejos.txt"
done
# Fields: mapa M casca_mib C filho_mib F limite L clique K sumiu S fim E, then the bytes sent.
echo "autoatualização gotejada ($(grep -c . "$tmp/gotejos.txt") medições; memória residente de pico em MiB)"
printf '  %-44s %s  (alvo < %d)\n' "memória do processo do launcher" "$(awk '{ print $4 }' "$tmp/gotejos.txt" | mediana_melhor)" $((512 + 150))
printf '  %-44s %s\n' "memória do maior processo web" "$(awk '{ print $6 }' "$tmp/gotejos.txt" | mediana_melhor)"
printf '  %-44s %s\n' "MiB enviados até o fim do processo" "$(awk '{ printf "%.1f\n", $15 / 1048576 }' "$tmp/gotejos.txt" | mediana_melhor)"
printf '  %-44s %s  (alvo ≤ 1000)\n' "✕ → fim do processo (ms)" "$(awk '$14 >= 0 { print $14 - $10 }' "$tmp/gotejos.txt" | mediana_melhor)"
awk '$8 == "sim" { n++ } END { if (n) printf "  %d rodadas passaram do limite de memória da sonda e foram cortadas ali\n", n }' "$tmp/gotejos.txt"
awk '$14 < 0 { n++ } END { if (n) printf "  %d rodadas não terminaram em 60 s depois de ✕\n", n }' "$tmp/gotejos.txt"
