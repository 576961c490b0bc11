#!/usr/bin/env bash
# Instala as dependências travadas no package-lock.json e roda os testes da página no
# Chromium do Debian, dois arquivos de teste por vez (a máquina de CI tem dois núcleos).
# Uso: rodar.sh [pasta de saída das capturas]
set -euo pipefail
cd "$(dirname "$0")"
export QV_SAIDA_PAGINA=${1:-${TMPDIR:-/tmp}/qv-testes-pagina}
# playwright-core não baixa navegador nenhum; a variável só garante isso.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --loglevel=error
exec node --test --test-reporter=spec --test-concurrency=2 ./*.test.mjs
