#!/usr/bin/env bash
# Makes the Debian package of a build with CPack, as `make package` does, into a temporary folder
# and reads it back with dpkg-deb:
#   tests/install/debian-package.sh <build folder> <install prefix> <version>
set -euo pipefail

build=$(readlink -f "$1")
prefix=${2#/}
version=$3

out=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-package-XXXXXX")
trap 'rm -rf "$out"' EXIT

fail() {
  echo "debian-package: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
packages=("$out"/*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one package, found: ${packages[*]}"
deb=${packages[0]}
architecture=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quillmark_${version}_${architecture}.deb" ] || fail "the package is named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillmark ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# What it loads at run time by name, and what dpkg-shlibdeps finds the executable linked with.
depends=$(field Depends)
for package in qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates \
  qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtqml-workerscript libqt6svg6 \
  ca-certificates libqt6quick6 libqt6widgets6 libsecret-1-0 libsqlite3-0 libcurl4 libplist3 libqrencode4; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -q "gnome-keyring" <<<"$(field Recommends)" || fail "Recommends names no Secret Service: $(field Recommends)"

listing=$(dpkg-deb -c "$deb")
for file in bin/quillmark share/applications/quillmark.desktop share/icons/hicolor/scalable/apps/quillmark.svg; do
  grep -Eq " \./$prefix/$file\$" <<<"$listing" || fail "the package lacks /$prefix/$file"
done
grep -Eq '^-rwxr-xr-x root/root .* \./'"$prefix"'/bin/quillmark$' <<<"$listing" ||
  fail "the executable is not root's and executable: $(grep bin/quillmark <<<"$listing")"
if grep -Ev ' root/root ' <<<"$listing"; then
  fail "entries above are not owned by root"
fi
if grep -E '\.so(\.|$)|\.a$' <<<"$listing"; then
  fail "the package holds the libraries above"
fi

# The packaged executable asks for no library of ours and has no run path.
dpkg-deb -x "$deb" "$out/tree"
dynamic=$(readelf -d "$out/tree/$prefix/bin/quillmark")
if grep -Eq '\((RUNPATH|RPATH)\)' <<<"$dynamic" || grep -E '\(NEEDED\)' <<<"$dynamic" | grep -qi quillmark; then
  fail "the packaged executable depends on our libraries: $dynamic"
fi
echo "debian-package: $(basename "$deb") holds the program and depends on what it loads"
