#!/usr/bin/env bash
# Builds and runs every test: page logic in node, page behaviour in Chromium,
# and the native host under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test

echo "== page logic (node)"
node --test tests/page/ host/src/scripts/

if compgen -G "tests/browser/*.test.mjs" >/dev/null; then
  echo "== page behaviour (chromium)"
  node --test --test-concurrency=1 tests/browser/
fi

if [ -f host/CMakeLists.txt ]; then
  jobs=$(nproc)
  for config in release sanitize; do
    echo "== host ($config)"
    dir=build/host-$config
    if [ $config = sanitize ]; then extra=(-DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON); else extra=(-DCMAKE_BUILD_TYPE=Release); fi
    cmake -S host -B "$dir" "${extra[@]}" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  done
fi
echo "== all tests passed"
