#!/usr/bin/env bash
# Builds and runs every test: page logic in node, page behaviour in Chromium,
# and the native host under CTest, then the host's tests that need an
# ordinary user as nobody when run as root. A suite that is missing fails the
# run; a test that is skipped is named with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "tools/test.sh: $*" >&2
  exit 1
}
compgen -G "tests/page/*.test.mjs" >/dev/null || fail "no page tests (tests/page/*.test.mjs)"
compgen -G "host/src/scripts/*.test.mjs" >/dev/null || fail "no page-script tests (host/src/scripts/*.test.mjs)"
compgen -G "tests/browser/*.test.mjs" >/dev/null || fail "no browser tests (tests/browser/*.test.mjs)"
[ -f host/CMakeLists.txt ] || fail "no host tests (host/CMakeLists.txt)"

bash tools/deps.sh test

echo "== page logic (node)"
node --test tests/page/ host/src/scripts/

echo "== page behaviour (chromium)"
node --test --test-concurrency=1 tests/browser/

# Each GoogleTest case skipped in a CTest run, from its JUnit record, with
# the reason GoogleTest printed; a skip without one fails the run.
report_skips() {
  local results=$1 unexplained
  awk '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\x27", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    /: Skipped$/ { reason = ""; within = 1; next }
    within && /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      print "   skipped " $4 ": " (reason == "" ? "<no reason given>" : text(reason))
      within = 0
      next
    }
    within { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$results"
  unexplained=$(awk '/: Skipped$/ { getline; if ($0 ~ /^\[  SKIPPED \]/) n++ } END { print n + 0 }' "$results")
  [ "$unexplained" = 0 ] || fail "$unexplained test(s) skipped without a reason"
}

# The tests that root would pass whatever the permissions: each skips under
# root and must run, and pass, as an ordinary user. Binary under the build
# folder, then the test's full name.
ordinary_user_tests=(
  "src/commands/orvane_commands_test FileCommands.WriteFileIntoAReadOnlyFolderWritesTheFileInPlace"
  "tests/webview/orvane_webview_test WebviewBridge.AFileThatMayNotBeTouchedGivesTheSystemsReason"
)

# Runs them as nobody from copies in a folder of its own: the clone may lie
# where nobody cannot enter. The binaries link only system libraries.
run_as_nobody() {
  local dir=$1 scratch entry binary name log status
  scratch=$(mktemp -d /tmp/orvane-nobody-XXXXXX)
  mkdir "$scratch/bin" "$scratch/home" "$scratch/tmp"
  cp tools/with-xvfb.sh "$scratch/bin/"
  for entry in "${ordinary_user_tests[@]}"; do cp "$dir/${entry%% *}" "$scratch/bin/"; done
  chmod 755 "$scratch" "$scratch/bin"
  chown nobody: "$scratch/home" "$scratch/tmp"
  status=0
  for entry in "${ordinary_user_tests[@]}"; do
    binary=$scratch/bin/$(basename "${entry%% *}")
    name=${entry#* }
    log=$scratch/$name.log
    # Only the web-view test needs a display; with-xvfb.sh gives it a HOME of its own.
    if (cd "$scratch/home" && env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" HOME="$scratch/home" TMPDIR="$scratch/tmp" \
      ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- \
      bash "$scratch/bin/with-xvfb.sh" "$binary" --gtest_filter="$name") >"$log" 2>&1 &&
      grep -qxE "\[       OK \] $name \([0-9]+ ms\)" "$log"; then
      echo "   passed as nobody: $name"
    else
      cat "$log"
      echo "   did not pass as nobody: $name" >&2
      status=1
    fi
  done
  rm -rf "$scratch"
  [ $status = 0 ] || fail "tests that need an ordinary user failed as nobody"
}

jobs=$(nproc)
for config in release sanitize; do
  echo "== host ($config)"
  dir=build/host-$config
  if [ $config = sanitize ]; then extra=(-DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON); else extra=(-DCMAKE_BUILD_TYPE=Release); fi
  cmake -S host -B "$dir" "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  rm -f "$dir/ctest-results.xml"
  status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit ctest-results.xml \
    --test-output-size-passed 4194304 || status=$?
  report_skips "$dir/ctest-results.xml"
  [ $status = 0 ] || fail "host tests ($config) failed"
  if [ "$(id -u)" = 0 ]; then
    echo "== host ($config): as an ordinary user"
    run_as_nobody "$dir"
  fi
done
echo "== all tests passed"
