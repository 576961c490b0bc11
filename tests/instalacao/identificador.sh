#!/usr/bin/env bash
# Configuring the project with an application identifier that is not a reverse domain name is
# refused at once, before any file is generated from it; a good one is taken as it is.
#
#   identificador.sh FONTE GERADOR CASCA
set -euo pipefail
fonte=$1 gerador=$2 casca=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falhar() {
  echo "FALHA: $*" >&2
  exit 1
}
build=$tmp/build
configurar() {
  cmake -S "$fonte" -B "$build" -G "$gerador" -DQV_TESTES=OFF -DQV_CASCA="$casca" "-DQV_IDENTIFICADOR=$1" \
    >"$tmp/saida" 2>&1
}

# name|identifier. Taken, the first four would break the C++ header, ninja's files and the
# entry's place (src/main/ + identifier + .desktop, three folders below the temporary one).
recusados=(
  'aspas|br.com.vertiqon"x.launcher'
  'ponto e vírgula|br.com.vertiqon;x.launcher'
  'quebra de linha|br.com.vertiqon'$'\n''x.launcher'
  'sobe para fora da build|../../../fora'
  'barra|br.com/vertiqon.launcher'
  'espaço|br.com.vertiqon x.launcher'
  'cifrão|br.com.$vertiqon.launcher'
  'vazio|'
  'um rótulo só|launcher'
  'rótulo vazio|br..vertiqon.launcher'
  'ponto no fim|br.com.vertiqon.'
  'rótulo começa com dígito|br.com.9vertiqon.launcher'
  'mais de 255 caracteres|br.'"$(printf 'a%.0s' {1..253})"
)
for caso in "${recusados[@]}"; do
  nome=${caso%%|*} id=${caso#*|}
  if configurar "$id"; then falhar "$nome: aceito"; fi
  grep -qF "QV_IDENTIFICADOR is not a reverse domain name" "$tmp/saida" ||
    { cat "$tmp/saida" >&2; falhar "$nome: recusado sem dizer por quê"; }
  gerados=$(find "$tmp" -name '*.desktop' -o -name configuracao_build.hpp)
  [ -z "$gerados" ] || falhar "$nome: gerou $gerados"
done

# Dots, digits after a label's first character, "_", "-" and capitals are all a reverse domain name's.
id=io.github.Vertiqon_2-x.quorvaline.launcher
configurar "$id" || { cat "$tmp/saida" >&2; falhar "$id: recusado"; }
grep -qF "IDENTIFICADOR = \"$id\";" "$build/config/gerado/configuracao_build.hpp" ||
  falhar "$id: não chegou ao cabeçalho gerado"
if [ "$casca" = ON ]; then
  [ -f "$build/src/main/$id.desktop" ] || falhar "$id: sem a entrada $id.desktop"
fi
echo "identificador: ${#recusados[@]} recusados, $id aceito"
