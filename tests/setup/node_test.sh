#!/usr/bin/env bash
# scripts/setup-node where no Node.js is on PATH, and where only an old one is
# (a stand-in that reports Debian 12's 18.19.0): it fetches Node.js from the
# npm registry into the given prefix, which then runs the interface's tools;
# a second run finds it and fetches nothing.
# Usage: node_test.sh   (needs the system's /usr/bin/node and /usr/bin/npm)
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}

# Every command of the system except Node.js and its tools.
mkdir "$work/bin" "$work/old"
for dir in /usr/local/bin /usr/bin /bin; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case "$name" in node | nodejs | npm | npx | corepack) continue ;; esac
    [ -e "$work/bin/$name" ] || ln -s "$tool" "$work/bin/$name"
  done
done
bare=$work/bin
check "no node on the bare PATH" bash -c "! PATH='$bare' command -v node"

printf 'Object.defineProperty(process.versions, "node", { value: "18.19.0" });\n' >"$work/as18.js"
printf '#!/bin/sh\nexec /usr/bin/node --require %s "$@"\n' "$work/as18.js" >"$work/old/node"
chmod +x "$work/old/node"
check "the stand-in counts as too old" bash -c "! PATH='$work/old:$bare' bash '$here/scripts/setup-node' --check"

for case in "no Node.js:$bare" "Node.js 18:$work/old:$bare"; do
  name=${case%%:*}
  path=${case#*:}
  prefix=$work/prefix-${name// /-}
  PATH=$path timeout 300 bash "$here/scripts/setup-node" "$prefix" >"$work/log" 2>&1
  status=$?
  check "$name: setup-node succeeds ($status)" test "$status" -eq 0
  version=$("$prefix/bin/node" --version 2>/dev/null)
  check "$name: it installs Node.js 20.19 or later ($version)" \
    bash "$here/scripts/setup-node" --check "$prefix/bin/node"
  PATH=$prefix/bin:$path timeout 60 bash "$here/scripts/setup-node" "$prefix" >"$work/again" 2>&1
  check "$name: a second run finds it and fetches nothing" \
    test "$(cat "$work/again")" = "setup: Node.js $version"
  # The interface's own build tool runs on it.
  check "$name: the interface's tools run on it" \
    env PATH="$prefix/bin:$path" timeout 60 node "$here/ui/node_modules/vite/bin/vite.js" --version
  [ "$failures" -gt 0 ] && cat "$work/log"
done
[ "$failures" -eq 0 ]
