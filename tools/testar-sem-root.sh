#!/usr/bin/env bash
# Runs the engine's test suites (engine and publisher) as a user who is not root, so that a test
# that holds only for root shows. As root they run as nobody (65534), with a home and a
# temporary folder of its own, from a copy in a temporary folder: that user may not reach the
# build folder at all (a clone under /root). Otherwise they run as this user. Nothing is left.
# Usage: bash tools/testar-sem-root.sh BUILD   (a build folder of tools/testar.sh or .ci/run)
set -euo pipefail
build=$(cd "${1:?uso: testar-sem-root.sh BUILD}" && pwd)
suites=(tests/testes_motor tests/ponta_a_ponta/testes_publicacao)
usuario=65534

pasta=$(mktemp -d "${TMPDIR:-/tmp}/qv-sem-root-XXXXXX")
# A test cut short may leave a folder without write access behind.
trap 'chmod -R u+rwX "$pasta" 2>/dev/null; rm -rf "$pasta"' EXIT
# Modes given outright: under a umask such as 002 a group-writable temporary folder is refused.
mkdir -m 0755 "$pasta/bin"
mkdir -m 0700 "$pasta/casa" "$pasta/tmp"
for suite in "${suites[@]}"; do cp "$build/$suite" "$pasta/bin/"; done

como=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 0755 "$pasta" "$pasta/bin"
  chown "$usuario:$usuario" "$pasta/casa" "$pasta/tmp"
  como=(setpriv --reuid="$usuario" --regid="$usuario" --clear-groups)
  if ! "${como[@]}" test -x "$pasta/bin"; then
    echo "sem-root: o usuário $usuario não chega a $pasta (TMPDIR=${TMPDIR:-})" >&2
    exit 1
  fi
fi

# Under umask 002, as many users have (a group of their own): a test must not take its folders'
# modes from the umask.
umask 002
falhas=0
for suite in "${suites[@]}"; do
  nome=$(basename "$suite")
  echo "sem-root: $nome como uid $("${como[@]}" id -u)"
  # From a folder of its own, in an environment whose per-user folders are that user's.
  if ! (cd "$pasta/tmp" && timeout 900 "${como[@]}" env -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
      -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME="$pasta/casa" TMPDIR="$pasta/tmp" \
      "$pasta/bin/$nome" --gtest_brief=1); then
    echo "sem-root: $nome FALHOU"
    falhas=$((falhas + 1))
  fi
done
[ "$falhas" -eq 0 ] || { echo "sem-root: $falhas suíte(s) com falha"; exit 1; }
echo "sem-root: todas as suítes passaram"
