#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, as root.
# Usage: tools/deps.sh [run|test]   (default: test)
set -euo pipefail
cd "$(dirname "$0")/.."

want=(g++ cmake pkg-config libglib2.0-dev libbrotli-dev nlohmann-json3-dev libwebkit2gtk-4.1-dev libgtest-dev
      fonts-dejavu-core libgl1-mesa-dri)
if [ "${1:-test}" = test ]; then
  want+=(chromium libjavascriptcoregtk-4.0-bin imagemagick xvfb xauth xdotool x11-utils appstream desktop-file-utils)
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian; only ask apt for them when absent.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-test}" = test ]; then
  # playwright-core drives Debian's chromium; it never downloads a browser.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
