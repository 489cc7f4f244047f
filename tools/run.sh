#!/usr/bin/env bash
# Builds and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh run
exec node tools/serve.mjs "${PORT:-8080}"
