#!/usr/bin/env bash
# Installs what is missing, builds yub and runs the desktop program:
#   ./yub.sh ROM [options]   runs the ROM in the window
#   ./yub.sh                 opens the empty window, which offers to open a ROM
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
. scripts/deps.sh

yub_install_deps
cmake --preset release >/dev/null || yub_fail "configuring the build failed"
cmake --build --preset release --target yub yub-headless -j "$(nproc 2>/dev/null || echo 2)" >/dev/null \
    || yub_fail "the build failed"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    yub_fail "no display to open the window on: run it in a desktop session (the command-line program is build/release/src/app/yub-headless)"
fi
exec "$here/build/release/src/app/yub" "$@"
