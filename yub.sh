#!/usr/bin/env bash
# Installs what is missing, builds yub and runs it: ./yub.sh [ROM] [options]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
. scripts/deps.sh

yub_install_deps
cmake --preset release >/dev/null || yub_fail "configuring the build failed"
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" >/dev/null || yub_fail "the build failed"

if [ $# -eq 0 ]; then
    echo "usage: ./yub.sh ROM [yub-headless options]   (the desktop window is not built yet)"
    exec "$here/build/release/src/app/yub-headless" --help
fi
exec "$here/build/release/src/app/yub-headless" "$@"
