#!/usr/bin/env bash
# `cmake --install` into a temporary prefix.
#
#   instalacao.sh lancador BUILD IDENTIFICADOR ICO
#       the launcher in bin, its desktop entry named after the identifier (valid for
#       desktop-file-validate) and the seven sizes of ICO in the hicolor icon theme, each
#       an n × n PNG with ICO's pixels; nothing else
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
  id=$3 ico=$4
  tamanhos=(16 24 32 48 64 128 256)
  esperados=("bin/quorvaline-launcher" "share/applications/$id.desktop")
  for n in "${tamanhos[@]}"; do esperados+=("share/icons/hicolor/${n}x${n}/apps/$id.png"); done
  diff <(printf '%s\n' "${esperados[@]}" | sort) <(printf '%s\n' "$instalados") >&2 ||
    falhar "arquivos instalados (esperados < > instalados)"
  [ -x "$p/bin/quorvaline-launcher" ] || falhar "o launcher instalado não é executável"

  entrada=$p/share/applications/$id.desktop
  diff <(printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Quorvaline' 'Comment=Quorvaline' \
    'Exec=quorvaline-launcher' "Icon=$id" 'Categories=Game;' "StartupWMClass=$id") "$entrada" >&2 ||
    falhar "a entrada (esperada < > instalada)"
  validacao=$(desktop-file-validate "$entrada" 2>&1) || falhar "desktop-file-validate: $validacao"
  if grep -i "error" <<<"$validacao"; then falhar "desktop-file-validate: $validacao"; fi
  [ -z "$validacao" ] || echo "desktop-file-validate: $validacao"

  # Each size of the icon file, in its order there, is the theme's image of that size.
  mapfile -t larguras < <(identify -format '%w\n' "$ico")
  for n in "${tamanhos[@]}"; do
    png=$p/share/icons/hicolor/${n}x${n}/apps/$id.png
    forma=$(identify -format '%m %w %h' "$png") || falhar "ilegível: $png"
    [ "$forma" = "PNG $n $n" ] || falhar "$png: $forma, não PNG $n $n"
    indice=-1
    for i in "${!larguras[@]}"; do [ "${larguras[$i]}" = "$n" ] && indice=$i; done
    [ "$indice" -ge 0 ] || falhar "$ico não tem a imagem de $n pixels"
    diferentes=$(compare -metric AE "$png" "$ico[$indice]" null: 2>&1) || true
    [ "$diferentes" = 0 ] || falhar "$png difere da imagem de $n pixels do ícone em $diferentes pixels"
  done
  echo "instalação: o launcher, $id.desktop e ${#tamanhos[@]} ícones"
  ;;
motor)
  [ -z "$instalados" ] || falhar "a build só do motor instalou: $instalados"
  echo "instalação sem o launcher: nada"
  ;;
*)
  sed -n '2,9p' "$0" >&2
  exit 2
  ;;
esac
