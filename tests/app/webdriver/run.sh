#!/usr/bin/env bash
# The real program driven by WebKitGTK's WebDriver, under Xvfb.
# Usage: run.sh <path to vantrel-automation> [file-name-filter...]
#
# The end-to-end runner (ui/tests/e2e/run.mjs --app) runs every *.test.mjs
# here, one file at a time, each case bounded in time (two minutes unless it
# names its own bound); a failing case leaves a screenshot in ui/test-results/.
#
# Each test home gets its own WebKitWebDriver on a free port (the driver
# hands its environment, and so the home, to the program); the tests list
# every driver's process group in a file, and this script ends those groups
# when it exits, whatever happened. Installs selenium-webdriver with `npm ci`
# when it is missing.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 <path to vantrel-automation> [file-name-filter...]" >&2
  exit 2
fi
app=$(realpath "$1")
shift
driver=${VANTREL_WEBDRIVER:-/usr/bin/WebKitWebDriver}
if [ ! -x "$driver" ]; then
  echo "$driver is missing (Debian package webkit2gtk-driver)" >&2
  exit 2
fi

if [ ! -f "$here/node_modules/selenium-webdriver/package.json" ]; then
  (cd "$here" && timeout 300 npm ci --no-audit --no-fund --loglevel=error) || exit 1
fi

groups=$(mktemp)
end_drivers() {
  local group
  while read -r group; do
    [ -n "$group" ] || continue
    kill -TERM -- "-$group" 2>/dev/null || continue
    for _ in $(seq 1 50); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null
  done <"$groups"
  rm -f "$groups"
}
trap end_drivers EXIT

VANTREL_AUTOMATION=$app VANTREL_WEBDRIVER=$driver VANTREL_WD_GROUPS=$groups \
  timeout --kill-after=10 600 \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  node "$here/../../../ui/tests/e2e/run.mjs" --app "$@"
