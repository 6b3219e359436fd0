#!/usr/bin/env bash
# Packages the extension as a .vsix with @vscode/vsce from the npm registry, installed into the
# build folder (never into the source tree). Exit status 77 (a skip) with the reason when node, npm
# or the registry is not there.
#   package.sh OUTDIR   writes OUTDIR/yub-debug.vsix
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
command -v node >/dev/null || { echo "skipped: node is not installed (Debian package nodejs)"; exit 77; }
command -v npm >/dev/null || { echo "skipped: npm is not installed (Debian package npm)"; exit 77; }
tools="$out/vsce"
mkdir -p "$tools"
if [ ! -x "$tools/node_modules/.bin/vsce" ]; then
    printf '{"name":"yub-vsce","private":true,"dependencies":{"@vscode/vsce":"3.2.2"}}\n' >"$tools/package.json"
    if ! (cd "$tools" && npm install --no-audit --no-fund --loglevel=error >npm-install.log 2>&1); then
        echo "skipped: npm install of @vscode/vsce failed (no network or no registry?); see $tools/npm-install.log"
        tail -n 5 "$tools/npm-install.log"
        exit 77
    fi
fi
# vsce packages a folder: a copy, so that nothing it writes lands in the source tree.
stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage"
cp "$here/package.json" "$here/extension.js" "$here/README.md" "$stage/"
cd "$stage" && "$tools/node_modules/.bin/vsce" package --no-dependencies --allow-missing-repository --skip-license \
    --out "$out/yub-debug.vsix" </dev/null
