#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks that it is a
# desktop program there: the executable, the entry that names it with its
# window class, the icon at each size as flat squares of the accent colour,
# and the name, version and description for software lists, both files as the
# system's own validators accept them.
#   tests/desktop/installed.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/orvane-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "installed.sh: $*" >&2; exit 1; }
[ -x "$prefix/bin/orvane" ] || fail "no bin/orvane"
entry=$prefix/share/applications/orvane.desktop
for line in 'Name=Orvane' 'Exec=orvane' 'Icon=orvane' 'StartupWMClass=Orvane' 'Type=Application'; do
  grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the desktop entry"
metainfo=$prefix/share/metainfo/cc.peltrow.orvane.metainfo.xml
grep -q '<release version="0.1.1" date="[0-9-]*"/>' "$metainfo" || fail "no version 0.1.1 with its date"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses the metainfo"
for size in 16 24 32 48 64 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/orvane.png
  [ -f "$icon" ] || fail "no $size px icon"
  # One colour in the whole image, with alpha: mean and spread of each channel.
  read -r geometry colours <<<"$(convert "$icon" -format '%wx%h %k' info:)"
  [ "$geometry" = "${size}x${size}" ] || fail "the $size px icon is $geometry"
  [ "$colours" = 1 ] || fail "the $size px icon has $colours colours"
  [ "$(convert "$icon" -format '%[pixel:p{0,0}]' info:)" = 'srgba(178,58,31,1)' ] || fail "the $size px icon has another colour"
done
echo "installed.sh: the program installs with its entry, icons and version"
