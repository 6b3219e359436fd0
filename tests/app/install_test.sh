#!/usr/bin/env bash
# cmake --install into a scratch prefix: the programs, a valid menu entry for Game Boy ROMs and the
# icon where desktops look for them; the installed program runs.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
fail() { echo "install: $*" >&2; exit 1; }
for f in bin/yub bin/yub-headless share/applications/yub.desktop share/icons/hicolor/256x256/apps/yub.png; do
    [ -s "$prefix/$f" ] || fail "$f missing"
done
grep -q '^MimeType=.*application/x-gameboy-rom;' "$prefix/share/applications/yub.desktop" || fail "no ROM MIME type"
grep -q '^Exec=yub %f$' "$prefix/share/applications/yub.desktop" || fail "Exec line"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/share/applications/yub.desktop" || fail "menu entry not valid"
else
    echo "desktop-file-validate not found: the menu entry's syntax is not checked"
fi
# A PNG of 256 x 256 pixels: the signature, then the IHDR width and height.
header=$(od -An -tx1 -N24 "$prefix/share/icons/hicolor/256x256/apps/yub.png" | tr -d ' \n')
[ "${header:0:16}" = 89504e470d0a1a0a ] || fail "icon is not a PNG"
[ "${header:32:16}" = 0000010000000100 ] || fail "icon is not 256x256: $header"
"$prefix/bin/yub" --version | grep -q '^yub ' || fail "installed yub does not run"
echo "installed and checked in $prefix"
