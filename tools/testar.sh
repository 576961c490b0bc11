#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Usage: bash tools/testar.sh   (build folder: ./build, override with QV_BUILD)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD:-$raiz/build}
cd "$raiz"

bash tools/instalar-dependencias.sh

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

# The readers of outside input under the fuzzer, in their own build folder (build-fuzz).
bash tools/fuzz.sh

# Each suite has its own timeout; the slow ones (nginx, window, browser) are labelled.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
