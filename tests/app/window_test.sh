#!/usr/bin/env bash
# The shipped program in a real window under Xvfb:
#  1. with an empty HOME it starts, titles its window "Vantrel", shows the
#     interface (its web view, below the menu bar, is not blank) and creates
#     its data directory;
#  2. with a plan whose note has a heading, the window title follows the
#     page's; Ctrl+Shift+I opens no inspector in a release build; About shows
#     the application's icon; a second launch on the same session bus ends and
#     presents the first window, the only one; a second process that cannot reach the first stops
#     with the fatal text and its dialog, and the plan stays as it was; Ctrl+Q
#     ends the program promptly;
#  3. with a corrupt plan.json it exits with status 1, prints the fatal text,
#     shows it in an error dialog, opens no main window and leaves the file as
#     it was.
# Usage: window_test.sh <path to vantrel>   (run inside xvfb-run, no window manager)
set -uo pipefail
app=$1
work=$(mktemp -d)
bus_pid=""
trap '[ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}

start_in() {  # start_in <home> [tag]: runs the app with that home, in the background
  local tag=${2:-}
  HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CACHE_HOME=$1/.cache XDG_CONFIG_HOME=$1/.config \
    timeout 60 "$app" >"$1/out$tag" 2>"$1/err$tag" &
  pid=$!
}

window_named() {  # prints the id of the top-level window titled exactly $1
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ] && { echo "$w"; return; }
  done
}

no_window_named() { [ -z "$(window_named "$1")" ]; }

wait_window() {  # wait_window <title>: prints its id once it is shown (10 s at most)
  local w=""
  for _ in $(seq 1 100); do
    w=$(window_named "$1")
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}

within() {  # within <seconds> <command...>: until the command succeeds, for that long at most
  local limit=$(($1 * 10)); shift
  for _ in $(seq 1 "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

menu_shown() {  # whether a pop-up menu (a window the X server lets place itself) is on the screen
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}

press() {  # press <window> <keys...>: the pointer over it takes the keyboard (no WM)
  local w=$1; shift
  xdotool mousemove --window "$w" 40 40
  xdotool key --clearmodifiers "$@"
}

ends_within() {  # ends_within <pid> <seconds>: the process ended in time; its status in $ended
  local limit=$(($2 * 20))
  for _ in $(seq 1 "$limit"); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; ended=$?; return 0; fi
    sleep 0.05
  done
  return 1
}

web_processes() {  # the live web processes of the app that $pid (its timeout) started
  local count=0 child program
  program=$(pgrep -P "$pid" | head -1)
  for child in $(pgrep -P "${program:-0}" WebKitWebProces); do
    grep -q ') Z' "/proc/$child/stat" 2>/dev/null || count=$((count + 1))
  done
  echo "$count"
}

# Pixels of the application's blue mark in a screenshot of one window.
mark_pixels() {
  import -window "$1" "$work/window.png" 2>/dev/null
  convert "$work/window.png" -fuzz 6% -transparent "srgb(91,140,255)" -alpha extract -negate \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
mark_drawn() { pixels=$(mark_pixels "$1"); [ "$pixels" -gt 5000 ]; }

# The number of colours in the web view of a window (below its menu bar, in
# the top 40 pixels), from a screenshot of the window kept in $work/shot.png.
view_colours() {
  import -window "$1" "$work/shot.png" 2>/dev/null
  convert "$work/shot.png" -crop +0+40 +repage -format %k info: 2>/dev/null || echo 0
}
painted() { colours=$(view_colours "$1"); [ "${colours:-0}" -gt 16 ]; }

# 1. A first start.
home=$work/first
mkdir -p "$home"
start_in "$home"
win=$(wait_window Vantrel)
check "a window titled Vantrel appears" test -n "$win"
colours=0
[ -n "$win" ] && within 15 painted "$win"  # the interface has painted
check "the web view is not blank ($colours colours)" test "${colours:-0}" -gt 16
check "the data directory was created" test -d "$home/.local/share/io.vantrel.app"
check "no plan file before the first change" test ! -e "$home/.local/share/io.vantrel.app/plan.json"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ "$failures" -gt 0 ] && cp "$work/shot.png" "${VANTREL_TEST_ARTIFACTS:-/tmp}/vantrel-window.png" 2>/dev/null

# 2. A plan with a titled note, on a session bus of the test's own.
read -r bus_address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d ' ')
export DBUS_SESSION_BUS_ADDRESS=$bus_address
home=$work/titled
dir=$home/.local/share/io.vantrel.app
mkdir -p "$dir"
printf '{"note": "Notes first\\n#   Kitchen refit  \\n## Rooms"}' >"$dir/plan.json"
cp "$dir/plan.json" "$work/titled.json"
start_in "$home"
first=$pid
win=$(wait_window "Kitchen refit — Vantrel")
check "the window title follows the page's title" test -n "$win"
sleep 2

before=$(web_processes)
press "$win" ctrl+shift+i
sleep 3
check "Ctrl+Shift+I opens no inspector ($before web process(es) before, $(web_processes) after)" \
  test "$(web_processes)" -eq "$before"

press "$win" F10
within 10 menu_shown
xdotool key Down Return
about=$(wait_window "About Vantrel")
check "Vantrel > About opens the About dialog" test -n "$about"
if [ -n "$about" ]; then
  pixels=0
  within 10 mark_drawn "$about"
  check "the About dialog shows the application's icon ($pixels pixels of its mark)" test "$pixels" -gt 5000
  press "$about" Escape
  within 10 no_window_named "About Vantrel"
fi

# The first window taken off the screen: a second launch brings it back.
xdotool windowunmap --sync "$win"
start_in "$home" .second
check "a second launch on the same session ends at once" ends_within "$pid" 10
check "... with status 0 ($ended) and nothing on standard error" test "$ended" -eq 0 -a ! -s "$home/err.second"
shown=$(wait_window "Kitchen refit — Vantrel")
check "... the first window is presented again" test "$shown" = "$win"
check "... and it is the only one" test "$(xdotool search --onlyvisible --name 'Kitchen refit' | wc -l)" -eq 1

DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus start_in "$home" .third
third=$pid
dialog=$(wait_window "Vantrel could not start")
check "a second process that cannot reach the first shows the start-up failure" test -n "$dialog"
expected="Failed to setup app: error encountered during setup hook: \"$dir\" is in use by another Vantrel process"
check "... and prints it" test "$(cat "$home/err.third")" = "$expected"
[ -n "$dialog" ] && press "$dialog" Escape
pid=$third
check "... and ends with status 1 once the dialog is closed" ends_within "$third" 10
check "... status $ended" test "${ended:-0}" -eq 1
check "the plan file is as it was" cmp -s "$dir/plan.json" "$work/titled.json"

pid=$first
press "$win" ctrl+q
check "Ctrl+Q ends the program within 5 s" ends_within "$first" 5
check "... with status 0 ($ended)" test "$ended" -eq 0
kill "$bus_pid" 2>/dev/null
bus_pid=""
unset DBUS_SESSION_BUS_ADDRESS

# 3. A corrupt plan file.
home=$work/corrupt
dir=$home/.local/share/io.vantrel.app
mkdir -p "$dir"
printf '{"nodes": [' >"$dir/plan.json"
cp "$dir/plan.json" "$work/before.json"
start_in "$home"
dialog=$(wait_window "Vantrel could not start")
check "a corrupt plan shows the start-up failure in a dialog" test -n "$dialog"
check "... and no main window" test -z "$(window_named Vantrel)"
expected="Failed to setup app: error encountered during setup hook: \"$dir/plan.json\" is corrupt: "
check "the fatal text names the file" grep -qF "$expected" "$home/err"
[ -n "$dialog" ] && press "$dialog" Escape
ended=124
ends_within "$pid" 10
check "a corrupt plan ends the program with status 1 ($ended)" test "$ended" -eq 1
check "the plan file is unchanged" cmp -s "$dir/plan.json" "$work/before.json"

# 4. A FIFO where the plan file should be: nothing waits on it.
home=$work/fifo
dir=$home/.local/share/io.vantrel.app
mkdir -p "$dir"
mkfifo "$dir/plan.json"
start_in "$home"
dialog=$(wait_window "Vantrel could not start")
check "a FIFO plan.json shows the start-up failure in a dialog" test -n "$dialog"
expected="Failed to setup app: error encountered during setup hook: \"$dir/plan.json\" is a FIFO, not a regular file"
check "... and prints it" test "$(cat "$home/err")" = "$expected"
[ -n "$dialog" ] && press "$dialog" Escape
ended=124
ends_within "$pid" 10
check "... and ends the program with status 1 ($ended)" test "$ended" -eq 1
check "the FIFO is left where it was" test -p "$dir/plan.json"

if [ "$failures" -gt 0 ]; then
  echo "--- stderr of the last run:"; cat "$home/err"
  exit 1
fi
