#!/usr/bin/env bash
# Runs one of the debug adapter's node tests: installs the npm packages it needs into the build
# folder (once; never into the source tree), then node's test runner on the file. Exit status 77
# (a skip) with the reason when node, npm or the npm registry is not there.
#   run.sh BUILDDIR TESTFILE
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
test="$2"
command -v node >/dev/null || { echo "skipped: node is not installed (Debian package nodejs)"; exit 77; }
command -v npm >/dev/null || { echo "skipped: npm is not installed (Debian package npm)"; exit 77; }
mkdir -p "$build/npm"
if ! cmp -s "$here/package.json" "$build/npm/package.json" || [ ! -d "$build/npm/node_modules/@vscode/debugadapter-testsupport" ]; then
    cp "$here/package.json" "$build/npm/package.json"
    if ! (cd "$build/npm" && npm install --no-audit --no-fund --loglevel=error >npm-install.log 2>&1); then
        echo "skipped: npm install failed (no network or no registry?); see $build/npm/npm-install.log"
        tail -n 5 "$build/npm/npm-install.log"
        rm -f "$build/npm/package.json"
        exit 77
    fi
fi
export NODE_PATH="$build/npm/node_modules"
cd "$build"
exec node --test --test-reporter=spec "$here/$test"
