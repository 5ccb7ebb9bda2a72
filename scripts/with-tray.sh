#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a tray host (trayer) and a software-rendered
# Qt Quick, so that the tray item, its panel and the views' shadows can be shown and captured:
#   scripts/with-tray.sh command [argument…]
# The command's exit status is the script's.
set -euo pipefail
self=$(readlink -f "${BASH_SOURCE[0]}")

if [ "${1:-}" = "--inside-display" ]; then
  shift
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
    --SetDockType true --expand false --transparent false >/dev/null 2>&1 &
  tray=$!
  trap 'kill "$tray" 2>/dev/null || true; wait "$tray" 2>/dev/null || true' EXIT
  # The tray host takes the selection a moment after it starts.
  sleep 1
  export QT_QPA_PLATFORM=xcb
  export QT_QUICK_BACKEND=software
  status=0
  "$@" || status=$?
  exit "$status"
fi

if [ $# -eq 0 ]; then
  echo "usage: $0 command [argument…]" >&2
  exit 2
fi
for tool in xvfb-run trayer; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (scripts/bootstrap.sh installs it)" >&2
    exit 127
  fi
done
exec xvfb-run -a -s "-screen 0 1280x900x24" "$self" --inside-display "$@"
