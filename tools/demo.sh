#!/usr/bin/env bash
# The whole launcher flow on this machine, to watch: installs what is needed, builds,
# publishes a small demo client signed with a freshly generated demo key into a local patch
# tree, serves it with nginx on 127.0.0.1, starts a stand-in game server on 127.0.0.1, and
# opens the launcher built against that key and those addresses.
#
#   bash tools/demo.sh        (state under build/demo; override with QV_DEMO)
#
# Without a display the launcher runs under Xvfb: the script waits for the page to finish
# the install, saves a screenshot, prints where, and closes it.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD:-$raiz/build}
demo=${QV_DEMO:-$build/demo}
porta_jogo=${QV_DEMO_PORTA_JOGO:-47172}
cd "$raiz"

bash tools/instalar-dependencias.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target qv_publicar ouvinte_jogo

pids=()
encerrar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash tests/ponta_a_ponta/nginx.sh parar "$demo/nginx" || true
}
trap encerrar EXIT

# A demo key of this run only: it stays in the build folder and is never committed.
rm -rf "$demo/origem" "$demo/raiz" "$demo/chave-demo.pem"
mkdir -p "$demo/origem/dados" "$demo/raiz"
publicar=$build/tools/publicar/qv_publicar
chave_publica=$("$publicar" gerar-chave "$demo/chave-demo.pem")

# The demo client: a stand-in game that shows where it was started, and some data.
cat >"$demo/origem/QuorvalineOT.exe" <<'JOGO'
#!/bin/sh
echo "Quorvaline (demonstração) iniciado em $(pwd)"
pwd > jogo_iniciado.txt
JOGO
head -c 2000000 /dev/urandom >"$demo/origem/dados/mundo.bin"
printf 'Configuração do cliente de demonstração\n' >"$demo/origem/dados/config.txt"
cat >"$demo/noticias.json" <<'NOTICIAS'
{"noticias":[
 {"data":"15/12","titulo":"Bem-vindo à demonstração","texto":"Este cliente foi publicado agora, assinado com uma chave gerada para esta execução."},
 {"data":"14/12","titulo":"Servidor local","texto":"As notícias, o manifesto e os arquivos vêm de um nginx em 127.0.0.1."}
]}
NOTICIAS
"$publicar" publicar --origem "$demo/origem" --destino "$demo/raiz/patch" --chave "$demo/chave-demo.pem" \
  --versao 1.0.0 --executavel QuorvalineOT.exe --noticias "$demo/noticias.json"

url=$(bash tests/ponta_a_ponta/nginx.sh iniciar "$demo/raiz" "$demo/nginx")
echo "servidor de patch: $url/patch"
"$build/tests/janela/ouvinte_jogo" "$porta_jogo" "$demo/sondas" &
pids+=("$!")

# The launcher built against the demo key, the patch server and the game-server stand-in.
cmake -S . -B "$demo/lancador" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTES=OFF \
  -DQV_CHAVE_MANIFESTO="$chave_publica" -DQV_URL_PATCH_PADRAO="$url/patch" \
  -DQV_UPDATER_ENDPOINT="$url/patch/launcher/latest.json" \
  -DQV_ENDERECO_SERVIDOR="127.0.0.1:$porta_jogo" >/dev/null
# shellcheck source=/dev/null
. "$demo/lancador/identidade.sh"
cmake --build "$demo/lancador" -j "$(nproc)" --target "$QV_EXECUTAVEL"
lancador=$QV_LANCADOR

export LOCALAPPDATA=$demo/local
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "abrindo o launcher (cliente em $LOCALAPPDATA/$QV_PRODUTO/cliente)"
  "$lancador"
else
  tela=$demo/janela.png
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" & pid=$!
    for _ in $(seq 1 600); do grep -q "\"versao\":\"1.0.0\"" "$3" 2>/dev/null && break; sleep 0.1; done
    sleep 2
    import -window root "$2"
    kill $pid' _ "$lancador" "$tela" "$LOCALAPPDATA/$QV_PRODUTO/estado.json"
  echo "sem display: o launcher rodou no Xvfb; tela salva em $tela"
fi
