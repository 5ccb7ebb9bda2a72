#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so that tests use
# the real Secret Service without touching the user's own keyring or session:
#   scripts/with-keyring.sh command [argument…]
# HOME, XDG_RUNTIME_DIR and the XDG data, config and cache folders point into a temporary
# folder that is removed afterwards. The command's exit status is the script's.
# The bus refuses monitoring (session-bus-without-monitoring.conf): the program started there
# records no notifications and so writes nothing below the real home.
set -euo pipefail
self=$(readlink -f "${BASH_SOURCE[0]}")

if [ "${1:-}" = "--inside-session" ]; then
  shift
  # With an empty password on standard input the daemon creates the login keyring, unlocks it and
  # makes it the default collection. It prints the variables its clients need.
  output=$(echo "" | gnome-keyring-daemon --unlock --components=secrets)
  while IFS= read -r line; do
    if [[ "$line" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; then
      export "${line?}"
    fi
  done <<<"$output"
  # The daemon claims its bus name a moment after it returns; a client that came first would
  # have a second daemon started by D-Bus activation.
  for _ in $(seq 100); do
    if dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      exec "$@"
    fi
    sleep 0.1
  done
  echo "$0: gnome-keyring-daemon did not register the secret service" >&2
  exit 1
fi

if [ $# -eq 0 ]; then
  echo "usage: $0 command [argument…]" >&2
  exit 2
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (scripts/bootstrap.sh installs it)" >&2
    exit 127
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-keyring-XXXXXX")
cleanup() {
  # The daemon leaves when the session bus goes away; it may still be closing its files.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$root" 2>/dev/null && return
    sleep 0.2
  done
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -m 700 "$root/home" "$root/runtime"
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
# No prompt may reach a desktop the tests happen to run on.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

status=0
dbus-run-session --config-file="$(dirname "$self")/session-bus-without-monitoring.conf" -- "$self" --inside-session "$@" || status=$?
exit "$status"
