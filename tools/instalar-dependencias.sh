#!/usr/bin/env bash
# Installs the Debian packages the launcher needs to build, run and be tested.
# Idempotent: packages already present are skipped; the package lists are refreshed
# only once, and only when something is missing.
set -euo pipefail

PACOTES=(
  build-essential cmake pkg-config ninja-build git ca-certificates curl openssl
  libcurl4-openssl-dev libssl-dev zlib1g-dev libbrotli-dev brotli
  nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  nginx xvfb xauth x11-utils xdotool imagemagick libx11-dev libxext-dev libxtst-dev
  chromium
  dbus-x11 at-spi2-core
  desktop-file-utils
)

faltando=()
for p in "${PACOTES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltando+=("$p")
  fi
done

# Node.js with npm may come from another vendor's package; only ask Debian for it when absent.
if ! command -v npm >/dev/null 2>&1; then
  faltando+=(nodejs npm)
fi

if [ ${#faltando[@]} -eq 0 ]; then
  echo "dependencias: tudo instalado"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "dependencias: instalando ${faltando[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${faltando[@]}"
# nginx's package starts the system service; the tests run their own instance.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
$SUDO service nginx stop >/dev/null 2>&1 || true
