#!/usr/bin/env bash
# Packages the VS Code extension (editors/vscode/package.sh, which skips with 77 when npm cannot
# help) and checks the .vsix with vsix.test.js.
#   vsix.sh BUILDDIR
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/../../editors/vscode/package.sh" "$1/vsix" || exit $?
export YUB_VSIX="$1/vsix/yub-debug.vsix"
exec node --test --test-reporter=spec "$here/vsix.test.js"
