#!/usr/bin/env bash
# Builds the fuzz targets (clang 16, libc++, AddressSanitizer + UndefinedBehaviorSanitizer)
# in ./build-fuzz and runs each for a bounded time. Exits non-zero if any target finds a fault.
# Usage: bash tools/fuzz.sh   (QV_FUZZ_SEGUNDOS per target: 60 under CI, else 10;
#                              QV_BUILD_FUZZ overrides the build folder)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_FUZZ:-$raiz/build-fuzz}
if [ "${CI:-}" = "true" ]; then padrao=60; else padrao=10; fi
segundos=${QV_FUZZ_SEGUNDOS:-$padrao}
cd "$raiz"

cmake -S . -B "$build" -G Ninja -DQV_FUZZ=ON -DQV_TESTES=OFF -DQV_CASCA=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS=-stdlib=libc++ >/dev/null
cmake --build "$build" --target fuzz -j "$(nproc)"

# Symbolised stack traces in the reports.
if [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer; fi

falhas=0
while read -r alvo executavel; do
  [ -n "$alvo" ] || continue
  corpus=$(mktemp -d)
  artefatos="$build/artefatos/$alvo"
  mkdir -p "$artefatos"
  if [ -d "tests/fuzz/sementes/$alvo" ]; then cp -r "tests/fuzz/sementes/$alvo/." "$corpus/"; fi
  log="$build/$alvo.log"
  if "$executavel" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artefatos/" "$corpus" >"$log" 2>&1; then
    execucoes=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
    echo "fuzz $alvo: nada encontrado ($execucoes execuções em ${segundos} s)"
  else
    echo "fuzz $alvo: FALHA (entrada em $artefatos/)"
    tail -n 40 "$log"
    falhas=$((falhas + 1))
  fi
  rm -rf "$corpus"
done <"$build/alvos_fuzz.txt"

if [ "$falhas" -ne 0 ]; then
  echo "fuzz: $falhas alvo(s) com falha"
  exit 1
fi
echo "fuzz: todos os alvos passaram"
