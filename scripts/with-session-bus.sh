#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with no secret service of its own, for tests that
# bring their own stand-in:
#   scripts/with-session-bus.sh command [argument…]
# HOME, XDG_RUNTIME_DIR and the XDG data, config and cache folders point into a temporary folder
# that is removed afterwards. The command's exit status is the script's.
# The bus refuses monitoring (session-bus-without-monitoring.conf): the program started there
# records no notifications and so writes nothing below the real home.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [argument…]" >&2
  exit 2
fi
if ! command -v dbus-run-session >/dev/null; then
  echo "$0: dbus-run-session is missing (scripts/bootstrap.sh installs it)" >&2
  exit 127
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bus-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 700 "$root/home" "$root/runtime"
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

status=0
dbus-run-session --config-file="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/session-bus-without-monitoring.conf" -- "$@" || status=$?
exit "$status"
