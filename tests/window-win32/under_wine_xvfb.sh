#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private Xvfb display, in a Wine
# prefix of its own (made on first use), and ends that prefix's wineserver
# and the display afterwards. Exits with the program's exit code.
# Usage: under_wine_xvfb.sh WINEPREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
source "$(dirname "$0")/../support/xvfb.sh"
export WINEPREFIX=$(realpath -m "$1")
shift
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d /tmp/bc-wine-xvfb.XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n ${DISPLAY:-} ]] && timeout 20 wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  timeout 240 wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi
status=0
wine "$@" || status=$?
exit "$status"
