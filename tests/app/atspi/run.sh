#!/usr/bin/env bash
# What a screen reader finds in the real application: starts it on its own
# session bus (and so its own accessibility bus) over the guided tour's plan
# and reads it through AT-SPI (screen_reader_test.py).
# Usage: run.sh <path to vantrel>   (run inside xvfb-run, no window manager)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$(realpath "$1")
# Debian's Python: the one whose gi module reaches the AT-SPI client library.
exec dbus-run-session -- /usr/bin/python3 -u "$here/screen_reader_test.py" "$app" \
  "$here/../../../examples/tour.en.json"
