#!/usr/bin/env bash
# A short, bounded fuzzing run of every reader of outside input that has a fuzz target (for now the
# ROM loader: zip, gzip, header check). Needs clang++ with its libFuzzer runtime; says so and skips
# without them. Exits non-zero when the fuzzer finds a crash; the crashing input is kept in
# build/fuzz/artifacts.
#   YUB_FUZZ_SECONDS  seconds per target (default 30)
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${YUB_FUZZ_SECONDS:-30}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found; skipping the fuzzing run"
    exit 0
fi
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$tmp/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$tmp/probe.cpp" -o "$tmp/probe" >/dev/null 2>&1; then
    echo "fuzz: clang++ has no libFuzzer runtime (Debian package libclang-rt-dev); skipping the fuzzing run"
    exit 0
fi

cmake --preset fuzz >/dev/null || { echo "fuzz: configuring the fuzz build failed" >&2; exit 1; }
cmake --build --preset fuzz --target romload_fuzz romload_seeds || { echo "fuzz: building the fuzz targets failed" >&2; exit 1; }

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
build/fuzz/fuzz/romload_seeds "$tmp/corpus" || { echo "fuzz: writing the seed corpus failed" >&2; exit 1; }
echo "fuzz: romload_fuzz for ${seconds} s"
build/fuzz/fuzz/romload_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$tmp/corpus" >"$tmp/log" 2>&1
status=$?
grep -E '^(Done|stat::number_of_executed_units)' "$tmp/log"
if [ $status -ne 0 ]; then
    tail -n 60 "$tmp/log" >&2
    echo "fuzz: romload_fuzz failed (exit $status); inputs in $artifacts" >&2
    exit 1
fi
# The settings file reader, from a small file with one line of each kind.
cmake --build --preset fuzz --target settings_fuzz || { echo "fuzz: building settings_fuzz failed" >&2; exit 1; }
mkdir -p "$tmp/settings"
printf 'Version=140\r\nSoundBufSize=50\r\nGamma=2.2\r\nDoubler=2\r\nRomDir=/roms\r\nJoypad1=2725FF\r\nJoystickNum0=1\r\nColor2=FF0000\r\nRecent0=/a.gb\r\nColorScheme=FFFFFF.x\r\n' >"$tmp/settings/seed.ini"
echo "fuzz: settings_fuzz for ${seconds} s"
build/fuzz/fuzz/settings_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$tmp/settings" >"$tmp/settings.log" 2>&1
status=$?
grep -E '^(Done|stat::number_of_executed_units)' "$tmp/settings.log"
if [ $status -ne 0 ]; then
    tail -n 60 "$tmp/settings.log" >&2
    echo "fuzz: settings_fuzz failed (exit $status); inputs in $artifacts" >&2
    exit 1
fi
echo "fuzz: no failures"
