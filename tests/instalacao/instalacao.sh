#!/usr/bin/env bash
# `cmake --install` into a temporary prefix.
#
#   instalacao.sh lancador BUILD DESKTOP_FILE_VALIDATE IDENTIFY COMPARE
#       the launcher in bin, its desktop entry named after the identifier (desktop-file-validate
#       says nothing of it, not even a warning) and every size of the icon file in the hicolor
#       icon theme, each an n × n PNG with the icon's pixels; nothing else. The identity is the
#       build's own (BUILD/identidade.sh)
#   instalacao.sh motor BUILD
#       the engine-only build has no launcher, so it installs nothing
set -euo pipefail
modo=$1 build=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falhar() {
  echo "FALHA: $*" >&2
  exit 1
}

p=$tmp/prefixo
cmake --install "$build" --prefix "$p" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; falhar "cmake --install"; }
mkdir -p "$p"
instalados=$(cd "$p" && find . -type f -o -type l | sed 's|^\./||' | sort)

case "$modo" in
lancador)
  validar=$3 identify=$4 compare=$5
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
  [ -z "$instalados" ] || falhar "a build só do motor instalou: $instalados"
  echo "instalação sem o launcher: nada"
  ;;
*)
  sed -n '2,10p' "$0" >&2
  exit 2
  ;;
esac
