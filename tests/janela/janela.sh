#!/usr/bin/env bash
# The launcher window end to end, on a virtual display (run under xvfb-run).
#
#   janela.sh interface LANCADOR ENTRADA SAIDA
#       the launcher built with the fixture page, which checks the page interface from
#       inside and, when every check passed, opens the client folder and closes the window
#   janela.sh clarao LANCADOR SONDA SAIDA
#       the launcher with the real page: from the moment its window maps, no frame is mostly
#       light (the window and the web view paint the page's dark background from the start)
#   janela.sh fluxo LANCADOR ENTRADA PUBLICAR OUVINTE CHAVE.pem PORTA_JOGO NGINX_SH SAIDA
#       the launcher built against the test key and a game server on 127.0.0.1:PORTA_JOGO,
#       pointed at a private nginx: the page installs the client, reads the news, probes the
#       server; JOGAR starts the stand-in game in the client folder and ends the launcher
#   janela.sh processo LANCADOR OUVINTE PORTA_JOGO SAIDA
#       the same launcher with the real page, whose web process is killed: the page comes back
#       each time, until the process has ended once too often within a minute, when the
#       launcher closes its window and ends with an error
#
# ENTRADA is the desktop entry of the launcher's build, whose StartupWMClass the window's class
# must carry. Screenshots go to SAIDA.
set -euo pipefail
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
modo=$1
shift

tmp=$(mktemp -d)
pids=()
nginx_sh="" nginx_estado=""
encerrar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$nginx_sh" ] && bash "$nginx_sh" parar "$nginx_estado" || true
  rm -rf "$tmp"
}
trap encerrar EXIT

falhar() {
  echo "FALHA: $*" >&2
  [ -n "${saida:-}" ] && import -window root "$saida/janela-falha.png" 2>/dev/null && echo "tela: $saida/janela-falha.png" >&2
  [ -f "$tmp/lancador.log" ] && sed -n '1,40p' "$tmp/lancador.log" >&2
  exit 1
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
esperar() {
  local limite=$1
  shift
  for _ in $(seq 1 $((limite * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

janela_visivel() { xdotool search --onlyvisible --name '^Quorvaline$' 2>/dev/null | head -1; }
janela_aberta() { [ -n "$(janela_visivel)" ]; }
processo_terminou() { ! kill -0 "$1" 2>/dev/null; }

# Starts the stand-in game server $1 on port $2, which adds a line to $tmp/sondas for every
# connection, and waits until it listens and has logged the connection that checked it; that
# line is then removed, so the log holds only the page's probes.
iniciar_ouvinte() {
  "$1" "$2" "$tmp/sondas" &
  pids+=("$!")
  esperar 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$2" || falhar "o ouvinte do jogo não abriu a porta $2"
  esperar 10 test -s "$tmp/sondas" || falhar "o ouvinte do jogo não registrou a conexão"
  rm -f "$tmp/sondas"
}

iniciar_lancador() {
  export LOCALAPPDATA=$tmp/local
  "$1" >"$tmp/lancador.log" 2>&1 &
  lancador_pid=$!
  pids+=("$lancador_pid")
  esperar 30 janela_aberta || falhar "a janela não abriu"
  janela=$(janela_visivel)
}

conferir_janela() {
  local info
  info=$(xwininfo -id "$janela")
  grep -q "Width: 960" <<<"$info" || falhar "largura: $info"
  grep -q "Height: 540" <<<"$info" || falhar "altura: $info"
  # Centred on the 1280 × 800 screen xvfb-run is given below.
  grep -q "Absolute upper-left X:  160" <<<"$info" || falhar "não centralizada: $info"
  # Undecorated: the Motif hints carry decorations 0.
  xprop -id "$janela" _MOTIF_WM_HINTS | grep -q "= 0x2, 0x0," || falhar "decorada: $(xprop -id "$janela" _MOTIF_WM_HINTS)"
  xprop -id "$janela" WM_NAME | grep -q '"Quorvaline"' || falhar "título: $(xprop -id "$janela" WM_NAME)"
  xprop -id "$janela" _NET_WM_ICON | grep -q "_NET_WM_ICON(CARDINAL)" || falhar "sem ícone"
  # Not resizable: the size hints pin minimum and maximum to 960 × 540.
  xprop -id "$janela" WM_NORMAL_HINTS | grep -q "program specified maximum size: 960 by 540" ||
    falhar "redimensionável: $(xprop -id "$janela" WM_NORMAL_HINTS)"
  # The desktop entry's StartupWMClass is both parts of the window's class, so docks match them.
  local classe
  classe=$(sed -n 's/^StartupWMClass=//p' "$entrada")
  [ -n "$classe" ] || falhar "sem StartupWMClass em $entrada"
  xprop -id "$janela" WM_CLASS | grep -qxF "WM_CLASS(STRING) = \"$classe\", \"$classe\"" ||
    falhar "classe: $(xprop -id "$janela" WM_CLASS), a entrada diz $classe"
}

case "$modo" in
interface)
  lancador=$1 entrada=$2 saida=$3
  mkdir -p "$saida" "$tmp/bin"
  # The page opens the client folder once every check passed; this stand-in for the folder
  # opener records it.
  printf '#!/bin/sh\nprintf %%s "$1" > %q\n' "$tmp/pasta_aberta" >"$tmp/bin/xdg-open"
  chmod +x "$tmp/bin/xdg-open"
  export PATH=$tmp/bin:$PATH
  iniciar_lancador "$lancador"
  conferir_janela
  if ! esperar 30 processo_terminou "$lancador_pid"; then
    import -window root "$saida/janela-interface.png"
    falhar "a página de teste não fechou a janela (tela: $saida/janela-interface.png)"
  fi
  wait "$lancador_pid" || falhar "o launcher saiu com erro"
  esperar 5 test -s "$tmp/pasta_aberta" || falhar "a janela fechou antes do fim das verificações da página"
  [ "$(cat "$tmp/pasta_aberta")" = "$tmp/local/Quorvaline/cliente" ] ||
    falhar "a página abriu a pasta $(cat "$tmp/pasta_aberta")"
  echo "interface da página: ok"
  ;;

clarao)
  lancador=$1 sonda=$2 saida=$3
  mkdir -p "$saida"
  export LOCALAPPDATA=$tmp/local
  "$sonda" clarao "$saida" -- "$lancador" || falhar "um quadro claro logo depois de a janela abrir"
  echo "sem clarão: ok"
  ;;

fluxo)
  lancador=$1 entrada=$2 publicar=$3 ouvinte=$4 chave=$5 porta=$6 nginx_sh=$7 saida=$8
  nginx_estado=$tmp/nginx
  mkdir -p "$saida" "$tmp/origem/dados" "$tmp/raiz"
  # The stand-in game writes the folder it was started in.
  printf '#!/bin/sh\npwd > jogo_iniciado.txt\n' >"$tmp/origem/QuorvalineOT.exe"
  head -c 300000 /dev/urandom >"$tmp/origem/dados/mapa.bin"
  printf 'configuração de teste\n' >"$tmp/origem/dados/config.txt"
  # The second item's long words wrap inside the news panel (see the screenshot).
  longa=abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij
  endereco=https://quorvaline.example/noticias/2026/01/evento-de-inverno-com-neve-em-thais?origem=launcher
  printf '{"noticias":[{"data":"15/12","titulo":"Teste de janela","texto":"Servido pelo nginx local."},{"data":"16/12","titulo":"%s %s","texto":"Leia em %s e %s."}]}' \
    "$longa" "$endereco" "$endereco" "$longa" >"$tmp/noticias.json"
  "$publicar" publicar --origem "$tmp/origem" --destino "$tmp/raiz/patch" --chave "$chave" --versao 1.0.0 \
    --executavel QuorvalineOT.exe --noticias "$tmp/noticias.json" >/dev/null
  url=$(bash "$nginx_sh" iniciar "$tmp/raiz" "$nginx_estado")
  export QUORVALINE_PATCH_URL=$url/patch
  iniciar_ouvinte "$ouvinte" "$porta"

  iniciar_lancador "$lancador"
  conferir_janela
  base=$tmp/local/Quorvaline
  esperar 60 grep -q '"versao":"1.0.0"' "$base/estado.json" || falhar "a página não instalou o cliente"
  for f in QuorvalineOT.exe dados/mapa.bin dados/config.txt; do
    cmp -s "$tmp/origem/$f" "$base/cliente/$f" || falhar "arquivo instalado diferente: $f"
  done
  # The web view keeps its data in the folder named after the application identifier.
  ls -d "$tmp"/local/*.quorvaline.launcher >/dev/null 2>&1 || falhar "sem a pasta de dados da página em $tmp/local"
  grep -q "GET /patch/noticias.json" "$nginx_estado/access.log" || falhar "a página não pediu as notícias"
  esperar 10 test -s "$tmp/sondas" || falhar "o servidor do jogo não foi sondado"
  # The page shows "Pronto para jogar!" and enables JOGAR once the update answered.
  sleep 2
  import -window root "$saida/janela.png"
  echo "tela: $saida/janela.png"

  # The update run marks the game executable; nothing here sets its mode.
  [ -x "$base/cliente/QuorvalineOT.exe" ] || falhar "o executável do jogo não ficou executável"
  # JOGAR: the 200 × 60 button at the footer's right edge.
  xdotool mousemove --window "$janela" 840 490 click 1
  esperar 15 test -f "$base/cliente/jogo_iniciado.txt" || falhar "JOGAR não iniciou o jogo"
  [ "$(cat "$base/cliente/jogo_iniciado.txt")" = "$base/cliente" ] ||
    falhar "o jogo começou em $(cat "$base/cliente/jogo_iniciado.txt")"
  esperar 15 processo_terminou "$lancador_pid" || falhar "o launcher não saiu depois de JOGAR"
  echo "fluxo completo: ok"
  ;;
processo)
  lancador=$1 ouvinte=$2 porta=$3 saida=$4
  mkdir -p "$saida"
  # The page probes the game server once as it loads, so the stand-in's lines count the loads
  # (its timer probes again only after a minute).
  iniciar_ouvinte "$ouvinte" "$porta"
  cargas() { [ -f "$tmp/sondas" ] && [ "$(wc -l <"$tmp/sondas")" -ge "$1" ]; }
  # The live web processes below the launcher (inside the sandbox's own processes, if any).
  processos_web() {
    ps -e -o pid=,ppid=,stat=,comm= | awk -v raiz="$1" '
      { pai[$1] = $2; estado[$1] = $3; nome[$1] = $4 }
      END {
        for (p in pai) {
          q = p
          while ((q in pai) && q != raiz && q > 1) q = pai[q]
          if (q == raiz && nome[p] == "WebKitWebProces" && estado[p] !~ /^Z/) print p
        }
      }'
  }

  iniciar_lancador "$lancador"
  # Three ends within a minute load the page again; the fourth ends the launcher.
  for carga in 1 2 3 4; do
    esperar 30 cargas "$carga" ||
      falhar "a página não carregou $carga vez(es); o processo web terminou $((carga - 1)) vez(es)"
    web=$(processos_web "$lancador_pid")
    [ -n "$web" ] || falhar "sem processo web abaixo do launcher"
    # shellcheck disable=SC2086  # one or more pids
    kill -KILL $web
  done
  esperar 30 processo_terminou "$lancador_pid" || falhar "o launcher seguiu depois de o processo web terminar 4 vezes"
  rc=0
  wait "$lancador_pid" || rc=$?
  [ "$rc" -ne 0 ] || falhar "o launcher saiu com 0"
  grep -qx "falha na página do launcher: the web process ended 4 times within 60 s, the last time it crashed" \
    "$tmp/lancador.log" || falhar "o launcher não disse por que saiu"
  cargas 5 && falhar "a página carregou de novo depois do quarto fim"
  echo "fim do processo web: ok"
  ;;
*)
  sed -n '2,21p' "$0" >&2
  exit 2
  ;;
esac
