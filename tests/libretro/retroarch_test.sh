#!/usr/bin/env bash
# RetroArch, a front end no one here wrote, runs the core on a game for N frames and takes a
# screenshot of its window; yub-headless draws the same frames; the pictures must agree.
# Usage: retroarch_test.sh CORE HEADLESS ROM FRAMES [HEADLESS OPTIONS...]; a ROM path starting with
# "testroms/" or "games/" is taken in $YUB_TESTROMS or $YUB_GAMES when they are set.
set -uo pipefail
core=$1 headless=$2 rom=$3 frames=$4
shift 4
case "$rom" in
    */testroms/*) [ -n "${YUB_TESTROMS:-}" ] && rom="$YUB_TESTROMS/${rom#*/testroms/}" ;;
    */games/*) [ -n "${YUB_GAMES:-}" ] && rom="$YUB_GAMES/${rom#*/games/}" ;;
esac
command -v retroarch > /dev/null || { echo "retroarch not found (Debian package retroarch)"; exit 77; }
command -v xvfb-run > /dev/null || { echo "xvfb-run not found"; exit 77; }
[ -f "$rom" ] || { echo "ROM not found: $rom"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/config" "$dir/runtime"
chmod 700 "$dir/runtime"
# A configuration path that does not exist yet: RetroArch starts from its defaults.
XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" \
    retroarch --config "$dir/config/retroarch.cfg" -L "$core" "$rom" --max-frames="$frames" \
    --max-frames-ss --max-frames-ss-path="$dir/window.png" > "$dir/retroarch.log" 2>&1
# RetroArch may abort at its exit without a session bus, after the screenshot: the picture counts.
if [ ! -s "$dir/window.png" ]; then
    echo "RetroArch took no screenshot:"
    tail -20 "$dir/retroarch.log"
    exit 1
fi
"$headless" "$rom" --frames "$frames" --screenshot "$dir/game.png" "$@" > /dev/null || exit 1
python3 "$(dirname "$0")/retroarch_check.py" "$dir/window.png" "$dir/game.png"
