#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, and the check of the identifier that the installed
# files are named after.
#
#   instalacao.sh lancador BUILD DESKTOP_FILE_VALIDATE IDENTIFY COMPARE
#       the launcher in bin, its desktop entry named after the identifier (desktop-file-validate
#       says nothing of it, not even a warning) and every size of the icon file in the hicolor
#       icon theme, each an n × n PNG with the icon's pixels; nothing else. The identity is the
#       build's own (BUILD/identidade.sh)
#   instalacao.sh motor BUILD
#       the engine-only build has no launcher, so it installs nothing
#   instalacao.sh identificador FONTE GERADOR CASCA
#       configuring FONTE with an application identifier that is not a reverse domain name is
#       refused at once, before any file is generated from it; a good one is taken as it is
set -euo pipefail
modo=${1:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falhar() {
  echo "FALHA: $*" >&2
  exit 1
}

# Installs the build $1 into $p and lists in $instalados what it put there.
instalar() {
  p=$tmp/prefixo
  cmake --install "$1" --prefix "$p" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; falhar "cmake --install"; }
  mkdir -p "$p"
  instalados=$(cd "$p" && find . -type f -o -type l | sed 's|^\./||' | sort)
}

case "$modo" in
lancador)
  build=$2 validar=$3 identify=$4 compare=$5
  instalar "$build"
  # shellcheck source=/dev/null
  . "$build/identidade.sh"
  id=$QV_IDENTIFICADOR ico=$QV_ICONE
  mapfile -t tamanhos < <("$identify" -format '%w\n' "$ico")
  [ "${#tamanhos[@]}" -gt 0 ] || falhar "$ico sem imagens"
  esperados=("bin/$QV_EXECUTAVEL" "share/applications/$id.desktop")
  for n in "${tamanhos[@]}"; do esperados+=("share/icons/hicolor/${n}x${n}/apps/$id.png"); done
  diff <(printf '%s\n' "${esperados[@]}" | sort) <(printf '%s\n' "$instalados") >&2 ||
    falhar "arquivos instalados (esperados < > instalados)"
  [ -x "$p/bin/$QV_EXECUTAVEL" ] || falhar "o launcher instalado não é executável"

  entrada=$p/share/applications/$id.desktop
  diff <(printf '%s\n' '[Desktop Entry]' 'Type=Application' "Name=$QV_PRODUTO" "Comment=$QV_DESCRICAO" \
    "Exec=$QV_EXECUTAVEL" "Icon=$id" 'Categories=Game;' "StartupWMClass=$id") "$entrada" >&2 ||
    falhar "a entrada (esperada < > instalada)"
  validacao=$("$validar" "$entrada" 2>&1) || falhar "desktop-file-validate: $validacao"
  [ -z "$validacao" ] || falhar "desktop-file-validate: $validacao"

  # Each image of the icon file, in its order there, is the theme's image of its size.
  for i in "${!tamanhos[@]}"; do
    n=${tamanhos[$i]}
    png=$p/share/icons/hicolor/${n}x${n}/apps/$id.png
    forma=$("$identify" -format '%m %w %h' "$png") || falhar "ilegível: $png"
    [ "$forma" = "PNG $n $n" ] || falhar "$png: $forma, não PNG $n $n"
    diferentes=$("$compare" -metric AE "$png" "$ico[$i]" null: 2>&1) || true
    [ "$diferentes" = 0 ] || falhar "$png difere da imagem de $n pixels do ícone em $diferentes pixels"
  done
  echo "instalação: o launcher, $id.desktop e ${#tamanhos[@]} ícones"
  ;;
motor)
  instalar "$2"
  [ -z "$instalados" ] || falhar "a build só do motor instalou: $instalados"
  echo "instalação sem o launcher: nada"
  ;;
identificador)
  fonte=$2 gerador=$3 casca=$4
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

  # Dots, digits after a label's first character, "_", "-" and capitals all belong to a reverse
  # domain name.
  id=io.github.Vertiqon_2-x.quorvaline.launcher
  configurar "$id" || { cat "$tmp/saida" >&2; falhar "$id: recusado"; }
  grep -qF "IDENTIFICADOR = \"$id\";" "$build/config/gerado/configuracao_build.hpp" ||
    falhar "$id: não chegou ao cabeçalho gerado"
  if [ "$casca" = ON ]; then
    [ -f "$build/src/main/$id.desktop" ] || falhar "$id: sem a entrada $id.desktop"
  fi
  echo "identificador: ${#recusados[@]} recusados, $id aceito"
  ;;
*)
  sed -n '2,14p' "$0" >&2
  exit 2
  ;;
esac
