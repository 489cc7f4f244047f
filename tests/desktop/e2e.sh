#!/usr/bin/env bash
# The built program as a person uses it: start it, write a paragraph with a
# reference, save it through the save dialog, open an HTML file through the
# open dialog, add a word and save again, edit once more and close the window:
# it asks first, Cancel keeps it, OK closes it.
# Also: without a display the program says so in one line and ends with 101.
#
# Runs on a private display with a temporary HOME (tools/with-xvfb.sh):
#   tools/with-xvfb.sh tests/desktop/e2e.sh ORVANE XWIN ARTIFACT_DIR
# CTest runs it so (test "desktop_e2e"). A screenshot of the window, taken once
# the reference is marked, is kept as ARTIFACT_DIR/desktop-e2e.png.
set -euo pipefail

orvane=$1 xwin=$2 artifacts=$3
: "${DISPLAY:?run under tools/with-xvfb.sh}"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-e2e-XXXXXX")
log=$work/stderr.log
pid=

cleanup() {
  # Only if a check failed while the program still ran.
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${main:-}" ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    import -window "$main" "$artifacts/desktop-e2e-failure.png" 2>/dev/null &&
      echo "screenshot at the failure: $artifacts/desktop-e2e-failure.png" >&2
  fi
  [ -s "$log" ] && { echo "--- the program's standard error:" >&2; cat "$log" >&2; }
  exit 1
}
step() { echo "== $*"; }

# Waits (up to 20 s) until FILE holds every given text.
wait_for_file() {
  local file=$1; shift
  local deadline=$((SECONDS + 20)) text
  while :; do
    local missing=
    for text in "$@"; do [ -f "$file" ] && grep -qF -- "$text" "$file" || { missing=$text; break; }; done
    [ -z "$missing" ] && return 0
    [ $SECONDS -ge $deadline ] && fail "$file does not hold \"$missing\" (it holds: $(cat "$file" 2>/dev/null))"
    sleep 0.05
  done
}

wait_title() { "$xwin" wait --name "$1" --size 1040x720 >/dev/null || fail "the window title never became \"$1\""; }

# The file dialog the page just asked for, by its title ("Open", "Save").
dialog() {
  local id _
  read -r id _ < <("$xwin" wait --name "$1") || fail "no \"$1\" dialog appeared"
  xdotool windowfocus --sync "$id"
  echo "$id"
}

# Return in a file dialog's name box. Right after a typed path the GTK chooser
# can keep the first Return while it is still completing the path; the dialog
# then stays open and a second Return answers it. Each retry is reported.
answer_dialog() {
  local id=$1 try
  for try in 1 2 3; do
    xdotool key Return
    "$xwin" gone "$id" --timeout 3000 2>/dev/null && return 0
    echo "   (the dialog kept Return $try; pressing it again)"
    xdotool windowfocus --sync "$id" || return 0
  done
  fail "the dialog did not take Return"
}

step "without a display: one line on standard error, status 101"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$orvane" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 101 ] || fail "status $status without a display (stderr: $(cat "$work/err"))"
[ "$(wc -l <"$work/err")" = 1 ] || fail "standard error without a display is not one line: $(cat "$work/err")"
grep -qi display "$work/err" || fail "the line does not mention the display: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "standard output without a display: $(cat "$work/out")"
echo "   $(cat "$work/err")"

step "start: the window \"Untitled — Orvane\", 1040 × 720"
"$orvane" 2>"$log" &
pid=$!
read -r main _ < <("$xwin" wait --name "Untitled — Orvane" --size 1040x720) || fail "no 1040×720 window \"Untitled — Orvane\""

step "type a paragraph with a reference: the document is edited and the reference marked"
paragraph="For God so loved the world, as John 3:16 says."
xdotool windowfocus --sync "$main"
xdotool type --delay 20 "$paragraph"
wait_title "• Untitled — Orvane"
# The editor area left of the Bible panel, between the toolbar and the status
# bar: the accent colour there is a marked reference and nothing else.
"$xwin" colour "$main" b23a1f 0 41 718 652 --above 0 >/dev/null || fail "the reference was never marked"
import -window "$main" "$artifacts/desktop-e2e.png"
echo "   screenshot: $artifacts/desktop-e2e.png"

step "Ctrl+S, a full path in the save dialog, Return: the file holds the paragraph"
sermon=$work/sermon.html
xdotool key ctrl+s
save=$(dialog Save)
xdotool key ctrl+a
xdotool type --delay 20 "$sermon"
answer_dialog "$save"
wait_title "sermon.html — Orvane"
wait_for_file "$sermon" "$paragraph"
# The mark is display only: it never reaches the document.
! grep -qiE '<(span|mark)|highlight|bible-ref' "$sermon" || fail "the saved document carries markup of the mark: $(cat "$sermon")"

step "Ctrl+O, the path of an HTML file, Return: its text is the document"
psalm=$work/psalm.html
cat >"$psalm" <<'EOF'
<p>The LORD is my shepherd; I shall not want. Psalm 23:1</p>
<script>document.title = "from the file";</script>
<p onclick="document.title = 'clicked'"><b>He maketh me</b> to lie down in green pastures.</p>
EOF
xdotool windowfocus --sync "$main"
xdotool key ctrl+o
open=$(dialog Open)
xdotool key ctrl+l
xdotool type --delay 20 "$psalm"
answer_dialog "$open"
wait_title "psalm.html — Orvane"
# What shows is what the page holds: add a word at its end and save to the
# known path (no dialog now); the file then holds the opened text and the word.
xdotool windowfocus --sync "$main"
xdotool key ctrl+End
xdotool type --delay 20 " Amen."
wait_title "• psalm.html — Orvane"
xdotool key ctrl+s
wait_title "psalm.html — Orvane"
wait_for_file "$psalm" "The LORD is my shepherd; I shall not want. Psalm 23:1" "<b>He maketh me</b>" "green pastures. Amen."
! grep -qiE '<script|onclick' "$psalm" || fail "markup from the file kept a script: $(cat "$psalm")"

step "edit once more and close the window: it asks; Escape and Return keep the window and the document"
saved=$(cat "$psalm")
xdotool type --delay 20 " Unsaved."
wait_title "• psalm.html — Orvane"
children=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
[ -n "$children" ] || fail "the program has no web processes"
# The unsaved-change box: Return and Escape are Cancel, since OK discards
# the document; OK is its button's mnemonic, Alt+O.
# A close request that comes while the page's answer to the last box is still
# on its way is taken by that question; a person presses again, and so does this.
answer_close() {
  local key=$1 box="" _ try
  for try in 1 2 3 4 5 6; do
    "$xwin" close "$main"
    read -r box _ < <("$xwin" wait --name "Unsaved changes" --timeout 5000) && break
    box=""
  done
  [ -n "$box" ] || fail "closing the edited window asked nothing"
  xdotool windowfocus --sync "$box"
  xdotool key "$key"
  "$xwin" gone "$box" || fail "the box did not take $key"
}
for key in Escape Return; do
  answer_close $key
  kill -0 "$pid" 2>/dev/null || fail "$key ended the program"
  [ "$("$xwin" name "$main")" = "• psalm.html — Orvane" ] || fail "after $key the window is \"$("$xwin" name "$main")\""
done

step "close it again and answer OK (Alt+O): status 0, no process left, the file as saved"
answer_close alt+o
deadline=$((SECONDS + 20))
while kill -0 "$pid" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "the program still runs 20 s after its window was closed"
  sleep 0.05
done
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "status $status after closing the window"
for child in $children; do
  while kill -0 "$child" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "process $child ($(cat /proc/"$child"/comm 2>/dev/null)) outlived the program"
    sleep 0.05
  done
done
! grep -q panicked "$log" || fail "a fatal report on standard error"
# Ctrl+L in the open picker once gave one of these each time.
! grep -q CRITICAL "$log" || fail "GTK reported a critical: $(grep CRITICAL "$log")"
[ "$(cat "$psalm")" = "$saved" ] || fail "closing the window changed the file: $(cat "$psalm")"

echo "== passed; screenshot: $artifacts/desktop-e2e.png"
