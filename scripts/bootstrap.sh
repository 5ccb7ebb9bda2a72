#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the screenshots need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  curl  # the shell baseline of bench_forwarding
  # core libraries
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev openssl libplist-dev
  nlohmann-json3-dev libicu-dev libboost1.81-dev libboost-url1.81-dev libsecret-1-dev gettext
  libqrencode-dev libcpp-httplib-dev
  # secret service for tests
  gnome-keyring dbus dbus-bin
  # the notification recorder and its tests: a private session bus, GIO, notify-send
  dbus-daemon libglib2.0-dev libnotify-bin
  # user interface
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-qpa-plugins libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qt5compat-graphicaleffects qml6-module-qtquick-shapes
  libqt6svg6 adwaita-icon-theme fonts-dejavu-core
  libxcb1-dev  # whether an X desktop composites (the tray panel's corners)
  # screenshots with a tray
  xvfb xauth trayer imagemagick
  # make package (CPack's Debian generator, dpkg-shlibdeps), and the install test's window check
  dpkg-dev file x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "bootstrap: these packages are missing: ${missing[*]}" >&2
    echo "bootstrap: installing them needs root, and sudo is not installed. Run this script as root" >&2
    echo "bootstrap: (for example: su -c scripts/bootstrap.sh), or install sudo and run it again." >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "bootstrap: installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
