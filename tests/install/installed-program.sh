#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and starts the installed program there, on the
# private X server with a tray host and the private keyring that the application's smoke test uses:
#   scripts/with-keyring.sh scripts/with-tray.sh tests/install/installed-program.sh \
#     <build folder> <source folder> <folder of the test catalogs>
# The installed tree holds no library of ours, the executable asks for none and has no run path,
# and the running program maps no file of the source or build tree and reads its catalogs from
# the installed tree.
set -euo pipefail

build=$(readlink -f "$1")
source=$(readlink -f "$2")
test_catalogs=$(readlink -f "$3")

stage=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-install-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$stage"
}
trap cleanup EXIT

fail() {
  echo "installed-program: $*" >&2
  if [ -s "$stage/stderr" ]; then
    echo "installed-program: the program's standard error:" >&2
    cat "$stage/stderr" >&2
  fi
  exit 1
}

wait_for() {
  for _ in $(seq 200); do
    if eval "$1"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >"$stage/install.log" ||
  { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
root=$stage/root/usr

# What a desktop needs to start and show it.
for file in bin/quillmark share/applications/quillmark.desktop share/icons/hicolor/scalable/apps/quillmark.svg; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
[ -x "$root/bin/quillmark" ] || fail "bin/quillmark is not executable"
# Every translation of resources/po/<domain>/<language>.po, compiled, where gettext looks.
for po in "$source"/resources/po/*/*.po; do
  [ -e "$po" ] || continue
  language=$(basename "$po" .po)
  domain=$(basename "$(dirname "$po")")
  [ -f "$root/share/locale/$language/LC_MESSAGES/$domain.mo" ] || fail "the $language catalog of $domain is not installed"
done

# Our own libraries are inside the executable.
libraries=$(find "$stage/root" \( -name '*.so' -o -name '*.so.*' -o -name '*.a' \) -printf '%P\n')
[ -z "$libraries" ] || fail "the install holds libraries: $libraries"
[ ! -e "$root/lib" ] || fail "the install has a lib folder: $(find "$root/lib" -printf '%P ')"
dynamic=$(readelf -d "$root/bin/quillmark")
if grep -Eq '\((RUNPATH|RPATH)\)' <<<"$dynamic"; then
  fail "the executable has a run path: $(grep -E 'RUNPATH|RPATH' <<<"$dynamic")"
fi
if grep -E '\(NEEDED\)' <<<"$dynamic" | grep -qi quillmark; then
  fail "the executable needs a library of ours: $(grep -E '\(NEEDED\)' <<<"$dynamic" | grep -i quillmark)"
fi

# A catalog where the program's own German one would be installed shows which catalogs it reads.
mkdir -p "$root/share/locale/de/LC_MESSAGES"
cp "$test_catalogs/de/LC_MESSAGES/quillmark.mo" "$root/share/locale/de/LC_MESSAGES/quillmark.mo"

socket="$XDG_RUNTIME_DIR/quillmark.socket"
rm -f "$socket"
# From a folder of neither tree, with no path into them.
cd "$stage"
LANGUAGE=de LC_ALL=C.UTF-8 "$root/bin/quillmark" 2>"$stage/stderr" &
pid=$!
wait_for '[ -S "$socket" ] || ! kill -0 "$pid" 2>/dev/null' || fail "the program did not start within 20 seconds"
kill -0 "$pid" 2>/dev/null || { pid_copy=$pid; pid=; wait "$pid_copy" || true; fail "the program ended at start"; }

catalog="$root/share/locale/de/LC_MESSAGES/quillmark.mo"
wait_for 'grep -qF "$catalog" "/proc/$pid/maps"' || fail "the program does not read the installed catalogs"
if grep -F -e "$source/" -e "$build/" "/proc/$pid/maps" >"$stage/tree-files"; then
  fail "the program maps files of the source or build tree: $(awk '{print $6}' "$stage/tree-files" | sort -u)"
fi
# A new installation opens onboarding in the main window by itself, and the views load.
wait_for 'xwininfo -root -tree | grep -q "\"Quillmark\": (\"quillmark\" \"Quillmark\")  760x700"' ||
  fail "the main window did not open: $(xwininfo -root -tree | grep -i quillmark)"
if grep -Ei 'is not installed|is not a type|unavailable|cannot be loaded|failed to load|no such file' "$stage/stderr"; then
  fail "the views did not load"
fi

# A second launch hands over to the running one and ends.
"$root/bin/quillmark" 2>>"$stage/stderr" || fail "a second launch failed"
kill -0 "$pid" 2>/dev/null || fail "the first program ended when the second started"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status on SIGTERM"
echo "installed-program: the program installed in $root started, read its catalogs there and ended cleanly"
