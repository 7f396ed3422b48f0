#!/usr/bin/env bash
# How long the program lives after Ctrl+Q: from the key press to the window
# being gone, to the process having ended, and to its web and network
# processes having ended, medians of N runs, under Xvfb. A process counts as
# ended once it is a zombie: where PID 1 reaps orphans late (as in some
# containers), the helpers stay in the process table for a second or more
# after they have exited, and so does the program itself when it is not the
# child of whoever watches it.
# VANTREL_QUIT_PLAN names a plan.json to start with.
# Usage: quit_delay.sh <path to vantrel> [runs]   (starts its own Xvfb)
set -euo pipefail
if [ -z "${VANTREL_QUIT_INNER:-}" ]; then
  VANTREL_QUIT_INNER=1 exec timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
app=$(realpath "$1")
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now_ms() { date +%s%3N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
: >"$work/window"
: >"$work/process"
: >"$work/helpers"
ended() {  # ended <pid>: gone, or a zombie
  [ ! -e "/proc/$1" ] || grep -q ') Z' "/proc/$1/stat" 2>/dev/null
}
for run in $(seq 1 "$runs"); do
  home=$work/home$run
  mkdir -p "$home/.local/share/io.vantrel.app"
  [ -n "${VANTREL_QUIT_PLAN:-}" ] && cp "$VANTREL_QUIT_PLAN" "$home/.local/share/io.vantrel.app/plan.json"
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_CONFIG_HOME=$home/.config "$app" >/dev/null 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 1 200); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "no window in run $run" >&2; kill "$pid"; exit 1; }
  sleep 2  # the page has loaded
  helpers=$(pgrep -P "$pid" | tr '\n' ' ')
  xdotool mousemove --window "$win" 200 200
  start=$(now_ms)
  xdotool key --clearmodifiers ctrl+q
  gone=""
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$gone" ] && ! xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      gone=$(now_ms)
    fi
    sleep 0.01
  done
  ended_at=$(now_ms)
  wait "$pid" 2>/dev/null || true
  for helper in $helpers; do
    while ! ended "$helper"; do sleep 0.01; done
  done
  helpers_at=$(now_ms)
  echo $(( ${gone:-$ended_at} - start )) >>"$work/window"
  echo $((ended_at - start)) >>"$work/process"
  echo $((helpers_at - start)) >>"$work/helpers"
done
printf 'quit delay over %d runs: window gone %s ms, process ended %s ms, helpers ended %s ms (medians)\n' \
  "$runs" "$(median <"$work/window")" "$(median <"$work/process")" "$(median <"$work/helpers")"
