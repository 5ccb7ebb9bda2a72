#!/usr/bin/env bash
# Extracts the translatable texts into resources/po/quillmark.pot (the application's string table)
# and resources/po/quillmark-core.pot (the core library's). The English text is the message id.
set -euo pipefail
cd "$(dirname "$0")/.."

sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' \) 2>/dev/null | LC_ALL=C sort
}

common=(--from-code=UTF-8 --language=C++ --add-location=file --package-name=Quillmark
        --msgid-bugs-address=" " --no-wrap --force-po)

# xgettext writes into a scratch folder; a template is replaced only when more than its creation
# date changed, so an unchanged template stays untouched.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

install_if_changed() {
  local written="$scratch/$1" target="resources/po/$1"
  if [ -f "$target" ] && cmp -s <(grep -v '^"POT-Creation-Date:' "$written") \
                                <(grep -v '^"POT-Creation-Date:' "$target"); then
    return
  fi
  cp "$written" "$target"
  echo "update-pot: $target updated"
}

mapfile -t core_files < <(sources core)
xgettext "${common[@]}" --keyword= --keyword=localizedCore \
  -o "$scratch/quillmark-core.pot" "${core_files[@]}"
install_if_changed quillmark-core.pot

app_dirs=(core)
[ -d app ] && app_dirs+=(app)
mapfile -t app_files < <(sources "${app_dirs[@]}")
qml_files=()
if [ -d app ]; then
  mapfile -t qml_files < <(find app -type f -name '*.qml' | LC_ALL=C sort)
fi
xgettext "${common[@]}" --keyword= --keyword=localized --keyword=localizedFormat:1 \
  -o "$scratch/quillmark.pot" "${app_files[@]}"
if [ ${#qml_files[@]} -gt 0 ]; then
  xgettext "${common[@]}" --language=JavaScript --join-existing --keyword= --keyword=localized \
    --keyword=localizedFormat:1 -o "$scratch/quillmark.pot" "${qml_files[@]}"
fi
install_if_changed quillmark.pot
