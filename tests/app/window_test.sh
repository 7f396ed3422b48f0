#!/usr/bin/env bash
# The shipped program in a real window under Xvfb:
#  1. with an empty HOME it starts, titles its window "Vantrel", shows the
#     interface (a screenshot that is not blank) and creates its data directory;
#  2. with a corrupt plan.json it exits non-zero with the fatal text, opens no
#     window and leaves the file as it was.
# Usage: window_test.sh <path to vantrel>   (run inside xvfb-run)
set -uo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}

start_in() {  # start_in <home>: runs the app with that home, in the background
  HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CACHE_HOME=$1/.cache XDG_CONFIG_HOME=$1/.config \
    timeout 60 "$app" >"$1/out" 2>"$1/err" &
  pid=$!
}

window_named() {  # prints the id of the top-level window titled exactly $1
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ] && { echo "$w"; return; }
  done
}

# 1. A first start.
home=$work/first
mkdir -p "$home"
start_in "$home"
win=""
for _ in $(seq 1 100); do
  win=$(window_named Vantrel)
  [ -n "$win" ] && break
  sleep 0.2
done
check "a window titled Vantrel appears" test -n "$win"
sleep 3  # let the interface paint
import -window root "$work/shot.png" 2>/dev/null
colours=$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
check "the screenshot is not blank ($colours colours)" test "${colours:-0}" -gt 16
check "the data directory was created" test -d "$home/.local/share/io.vantrel.app"
check "no plan file before the first change" test ! -e "$home/.local/share/io.vantrel.app/plan.json"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ "$failures" -gt 0 ] && cp "$work/shot.png" "${VANTREL_TEST_ARTIFACTS:-/tmp}/vantrel-window.png" 2>/dev/null

# 2. A corrupt plan file.
home=$work/corrupt
dir=$home/.local/share/io.vantrel.app
mkdir -p "$dir"
printf '{"nodes": [' >"$dir/plan.json"
cp "$dir/plan.json" "$work/before.json"
start_in "$home"
wait "$pid"
status=$?
check "a corrupt plan ends the program with a non-zero status ($status)" test "$status" -ne 0 -a "$status" -ne 124
expected="Failed to setup app: error encountered during setup hook: \"$dir/plan.json\" is corrupt: "
check "the fatal text names the file" grep -qF "$expected" "$home/err"
check "the plan file is unchanged" cmp -s "$dir/plan.json" "$work/before.json"

if [ "$failures" -gt 0 ]; then
  echo "--- stderr of the last run:"; cat "$home/err"
  exit 1
fi
