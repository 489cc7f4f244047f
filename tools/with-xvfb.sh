#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb on a free display number), with
# a temporary HOME and XDG folders, so that tests of the desktop program never
# touch the user's own settings or windows. The display and the folders go
# when the command ends; its exit status is returned.
#   tools/with-xvfb.sh COMMAND [ARG...]
set -euo pipefail

scratch=$(mktemp -d /tmp/orvane-xvfb-XXXXXX)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb writes the display number it took to the descriptor it is given.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$display_fd" number || { echo "Xvfb did not start" >&2; exit 1; }
exec {display_fd}>&-

mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export DISPLAY=":$number"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
# Quiet GSettings once a file chooser opened; never a portal (none runs here).
export GSETTINGS_BACKEND=memory
unset GTK_USE_PORTAL
export NO_AT_BRIDGE=1
"$@"
