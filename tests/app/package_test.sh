#!/usr/bin/env bash
# The Debian package: built with CPack from a build directory, its metadata
# validated, installed, the installed program started in a window under Xvfb,
# and the package removed again (needs root or sudo).
# Usage: package_test.sh <build dir>   (run inside xvfb-run)
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
installed=""
cleanup() {
  [ -n "$installed" ] && "${sudo[@]}" dpkg -r vantrel >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}

(cd "$build" && timeout 300 cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1)
deb=$(ls "$work"/package/vantrel_*.deb 2>/dev/null | head -1)
check "cpack builds a .deb" test -n "$deb"
[ -n "$deb" ] || { cat "$work/cpack.log"; exit 1; }
dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/bin/vantrel ./usr/share/applications/io.vantrel.app.desktop \
  ./usr/share/metainfo/io.vantrel.app.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/io.vantrel.app.svg \
  ./usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/io.vantrel.app.png; do
  check "the package holds $path" grep -q " $path\$" "$work/contents"
done
dpkg-deb -x "$deb" "$work/root"
size=$(stat -c %s "$work/root/usr/bin/vantrel")
check "the packaged program is stripped ($size bytes)" \
  bash -c "! file '$work/root/usr/bin/vantrel' | grep -q 'not stripped'"
check "appstreamcli accepts the metainfo" \
  timeout 60 appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.vantrel.app.metainfo.xml"
check "the desktop entry is valid" desktop-file-validate "$work/root/usr/share/applications/io.vantrel.app.desktop"
check "the package depends on the web view library" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -q libwebkit2gtk-4.1"

if timeout 300 "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
  installed=yes
fi
check "the package installs" test -n "$installed"
check "the installed program is on the system" test -x /usr/bin/vantrel

home=$work/home
mkdir -p "$home"
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache XDG_CONFIG_HOME=$home/.config \
  timeout 60 /usr/bin/vantrel >"$home/out" 2>"$home/err" &
pid=$!
win=""
for _ in $(seq 1 100); do
  for w in $(xdotool search --onlyvisible --name Vantrel 2>/dev/null); do
    [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" = '_NET_WM_NAME(UTF8_STRING) = "Vantrel"' ] && win=$w
  done
  [ -n "$win" ] && break
  sleep 0.1
done
check "the installed program opens its window" test -n "$win"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

if [ -n "$installed" ]; then
  timeout 120 "${sudo[@]}" dpkg -r vantrel >"$work/remove.log" 2>&1 && installed=""
fi
check "the package is removed" test -z "$installed" -a ! -e /usr/bin/vantrel

if [ "$failures" -gt 0 ]; then
  cat "$work/cpack.log" "$work/install.log" "$home/err" 2>/dev/null
  exit 1
fi
