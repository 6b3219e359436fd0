#!/usr/bin/env bash
# Installs what is missing, builds yub and runs every test: formatting, the room order of the
# includes, the optimised build's tests (conformance included), the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run.
set -uo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

step() { echo; echo "== $*"; }

step "dependencies"
yub_install_deps

step "formatting (clang-format)"
mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp' 2>/dev/null)
if [ ${#sources[@]} -gt 0 ]; then
    clang-format --dry-run --Werror "${sources[@]}" || yub_fail "files are not formatted; run: clang-format -i <files>"
fi

step "room order (includes against src/rooms.txt)"
python3 scripts/checkrooms.py || yub_fail "an include reaches a room above its own; see src/rooms.txt"

jobs=$(nproc 2>/dev/null || echo 2)

step "release build"
cmake --preset release >/dev/null || yub_fail "configuring the release build failed"
cmake --build --preset release -j "$jobs" || yub_fail "the release build failed"

step "tests (release)"
ctest --preset release -j "$jobs" || yub_fail "tests failed in the release build"

step "sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset debug >/dev/null || yub_fail "configuring the sanitizer build failed"
cmake --build --preset debug -j "$jobs" || yub_fail "the sanitizer build failed"

step "unit tests (sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset debug -j "$jobs" || yub_fail "unit tests failed under the sanitizers"

if [ -x scripts/fuzz.sh ]; then
    step "fuzzing (short run)"
    scripts/fuzz.sh || yub_fail "fuzzing found a failure"
fi

echo
echo "all tests passed"
