#!/usr/bin/env bash
# Builds and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh run
cmake -S host -B build/host-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host-release --target orvane -j "$(nproc)"
exec build/host-release/orvane
