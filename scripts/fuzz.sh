#!/usr/bin/env bash
# A short, bounded fuzzing run of every reader of outside input that has a fuzz target: the ROM
# loader (zip, gzip, header check), every mapper's registers and state chunks, the save-state reader, cheat files, the debugger's readers of
# typed and loaded text (expressions, conditions, addresses, symbol files, the assembler, raw bytes,
# SDCC's debug files),
# the settings file, the link cable's receive path and its addresses, border pictures, movies, the
# battery files with their clock blocks and the ".rtc" file, the two command lines and yub-headless's
# --script files. Needs clang++ with its libFuzzer runtime; says so and skips without them. Exits
# non-zero when a fuzzer finds a crash, undefined behaviour, a hang (an input that takes longer than
# the time limit) or too much memory; the input is kept in build/fuzz/artifacts.
#   YUB_FUZZ_SECONDS  seconds per target (default 15)
#   YUB_FUZZ_TIMEOUT  seconds one input may take before it counts as a hang (default 5)
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${YUB_FUZZ_SECONDS:-15}"
timeout="${YUB_FUZZ_TIMEOUT:-5}"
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

targets=(romload_fuzz mappers_fuzz state_fuzz expression_fuzz condition_fuzz address_fuzz symbols_fuzz assembler_fuzz bytes_fuzz
    cdb_fuzz settings_fuzz link_fuzz cheats_fuzz border_fuzz movie_fuzz savefile_fuzz softpatch_fuzz linkaddress_fuzz
    cmdline_fuzz script_fuzz)

cmake --preset fuzz >/dev/null || { echo "fuzz: configuring the fuzz build failed" >&2; exit 1; }
cmake --build --preset fuzz --target "${targets[@]}" romload_seeds state_seeds ||
    { echo "fuzz: building the fuzz targets failed" >&2; exit 1; }

# seed TARGET TEXT...: one starting input per text, as typed (printf escapes allowed).
seed() {
    local target=$1 n=0
    shift
    mkdir -p "$tmp/$target"
    for text in "$@"; do
        printf "$text" >"$tmp/$target/seed$n"
        n=$((n + 1))
    done
}
build/fuzz/fuzz/romload_seeds "$tmp/romload_fuzz" || { echo "fuzz: writing the seed corpus failed" >&2; exit 1; }
build/fuzz/fuzz/state_seeds "$tmp/state_fuzz" || { echo "fuzz: writing the state seeds failed" >&2; exit 1; }
seed expression_fuzz '(FF44)' 'HL+1' 'FF00+AF' 'A=5' '(HL)+1>=$10' 'ALLREGS' 'ROMBANK&$1F' 'A is %%A%%' \
    '%%ZERO%%set;clear;' 'LASTCLKS<TOTALCLKS' '((C000)+$10)'
seed condition_fuzz 'A<=$10' 'A==$10' 'HL' '(C000)' 'ROMBANK=5' '(HL)!=$FF' 'ZERO<>1' 'SP!<DFF0'
seed address_fuzz 'rom:4123' '1:4000' 'main+4' 'c000' '$10' 'hl' 'Main.loop' 'c000-c0ff' '1-3:4000-2:4fff' '3f'
seed symbols_fuzz '\x00; rgblink\n00:0150 Main\n01:4000 Far ; far\n00:D000 wBank\n' \
    '\x01 01:0150 Main\n00:4000 Up\nzz:1 bad\n0150 nocolon\n'
seed assembler_fuzz '\xc0\x00ld a,5;ld (hl+),a;jr @1;nop;@1' '\x01\x50jr .loop;ldh ($ff44),a;call Far' \
    '\xc0\x00db 1,2,$ff;dw $1234,Main;.msg '"'"'hi %%A%%'"'"';.msg 1:4000' '\xc0\x00ld a,[$ff00+c];rst $38;stop'
# SDCC's debug file (the first byte: a quarter of the length of the .noi text that comes next, which
# is also read as RGBDS's map), and an RGBDS map alone.
seed cdb_fuzz '\x04DEF _far 0x24000\nM:game\nF:G$far$0_0$0({2}DF,SI:S),C,0,0,0,0,0\nS:Lgame.far$r$1_0$2({8}DA4d,SI:S),B,1,-16\nS:Lgame.far$i$1_0$2({1}SC:U),R,0,0,[c]\nT:Fgame$pt[({0}S:S$x$0_0$0({1}SC:U),Z,0,0)({1}S:S$p$0_0$0({2}DG,STpt:S),Z,0,0)]\nS:G$g$0_0$0({3}STpt:S),E,0,0\nL:G$g$0_0$0:C000\nL:G$far$0$0:24000\nL:C$game.c$3$1_0$2:24000\nL:A$game$12:24002\nL:XG$far$0$0:24010\n' \
    '\x30ROM0 bank #0:\n\tSECTION: $0000-$0002 ($0003 bytes) ["Header"]\n\t         $0000 = Entry\nROMX bank #2:\n\tSECTION: $4000-$41ff ($0200 bytes) ["Code"]\n'
seed bytes_fuzz '3e 05' '3E05' '01"hi"02' '"open' 'ld a,5' 'db 3e'
# Mappers: each board with a few register writes, a state with a changed byte, and a reset.
seed mappers_fuzz '\x0b\x03\x04\x00\x20\x00\x03\x00\x00\x00\x00\x04\x00\x30\x05\x05\x00\x00\x00' \
    '\x10\x03\x03\x00\x00\x00\x0a\x00\x40\x00\x40\x03\xa0\x80\x80\x03\xa0\x80\xc2\x04\x00\x10\xff' \
    '\x09\x04\x03\x00\x20\x00\x03\x00\x00\x00\x00\x86\x00\x00\x07' \
    '\x0d\x03\x00\x00\x00\x03\x00\x04\x00\x05\x7f' '\x0f\x03\x03\x00\x00\x00\x0b\x03\xa0\x00\x61\x04\x00\x02\xff'
# The settings file reader ("yub.ini"): a file of an old version with one line of each kind.
seed settings_fuzz 'Version=140\r\nSoundBufSize=50\r\nGamma=2.2\r\nDoubler=2\r\nRomDir=/roms\r\nJoypad1=2725FF\r\nJoystickNum0=1\r\nColor2=FF0000\r\nRecent0=/a.gb\r\nColorScheme=FFFFFF.x\r\n'

# Cheat files and typed codes.
seed cheats_fuzz '00A-17B-C49 1lives\r\n010138C1 0\r\n3E1-50F\n' '00a 17b c49' '91FFC0DA 1x\n\n'

# The link: a flag byte, then control bytes each followed by a read of the peer's bytes: a handshake,
# a status, a sync, a transfer start and reply, a joypad press, a movie start; the peer's first sync
# followed by an early transfer start; a version and then the handshake's time-out.
seed link_fuzz '\x00\x07\x01\x01\x04\x00\x00\x00\x00\x00\x07\x6c\x05\x00\x00\x00\x00\x00\x00\x07\x6a\x00\x00\x00\x10\x00\x00\x00' \
    '\x02\x07\x01\x01\x04\x00\x00\x00\x00\x00\x27\x6c\x05\x00\x00\x00\x00\x00\x00\x47\x68\x5a\x81\x00\x00\x01\x00\x00\x87\x69\x33\x80\x01\x00\x00\x00\x00' \
    '\x01\x07\x01\x01\x04\x00\x00\x00\x00\x00\x07\x65\x0b\x00\x00\x00\x00\x00\x00\x07\x9e\x00\x00\x00\x51\xc3\x00\x00' \
    '\x02\x0f\x01\x01\x04\x00\x00\x00\x00\x00\x6c\x05\x00\x00\x00\x00\x00\x00\x07\x6a\x00\x00\x00\x00\x10\x00\x00\x47\x68\x42\x81\x00\x10\x10\x00\x00\x67\x6b\x00\x00\x00\x00\x00\x00\x00\x87\x6b\x00\x00\x00\x00\x00\x00\x00' \
    '\x02\xe7\x01\x01\x04\x00\x00\x00\x00\x00'

# Border pictures: 8 bits with a palette, 32 bits.
seed border_fuzz '\x42\x4d\x46\x00\x00\x00\x00\x00\x00\x00\x3e\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x08\x00\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\x00\x00\x01\x00\x00\x01\x00\x00\x00' \
    '\x42\x4d\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x20\x30\x00'
# Movies: a read offset (four bytes), then a byte per frame.
seed movie_fuzz '\x00\x00\x00\x00\x01\x10\x11\x80' '\xfe\xff\xff\xff\x40\x20'
# Battery files: an MBC3 with its clock and 2 KiB of RAM, the ".sav" with a clock block, one with
# only a ".rtc" file, and a HuC3 with its clock block.
seed savefile_fuzz '\x00\x02\x00\xf1\x53\x65\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
{
    printf '\x00\x02\x00\xf1\x53\x65\x00\x00\x00\x00\x30\x08'
    head -c 2048 /dev/zero
    printf '\x05\x00\x00\x00\x0a\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\x40\x00\x00\x00'
    printf '\x05\x00\x00\x00\x0a\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\x40\x00\x00\x00'
    printf '\x00\xf0\x53\x65\x00\x00\x00\x00'
} >"$tmp/savefile_fuzz/seed2"
{
    printf '\x00\x02\x00\xf1\x53\x65\x00\x00\x00\x00\x00\x00'
    printf '\x00\x00\x00\x00\x00\x20\xe6\x40\x01\x00\x00\x00'
} >"$tmp/savefile_fuzz/seed3"
{ # a HuC3 with 8 KiB of RAM and its clock block
    printf '\x01\x00\x00\xf1\x53\x65\x00\x00\x00\x00\x94\x20'
    head -c 8192 /dev/zero
    printf '\x05\x00\x00\x00\x0a\x00\x00\x00\x03\x00\x00\x00\x00\xf0\x53\x65\x00\x00\x00\x00'
    head -c 128 /dev/zero
} >"$tmp/savefile_fuzz/seed4"
# Patches of each kind: an IPS record and its run-length form, and the UPS and BPS headers.
seed softpatch_fuzz 'PATCH\x00\x01\x50\x00\x02\xab\xcd\x00\x02\x00\x00\x10\x7fEOF' \
    'UPS1\x80\x80\x81\xab\x00' 'BPS1\x80\x80\x80\x80\x85AB'
# Link addresses as typed.
seed linkaddress_fuzz '8765' 'localhost:8765' '[::1]:9000' 'fe80::1' 'example.org' ' 0 '
# Command lines, arguments separated by zero bytes: the desktop program's, then yub-headless's.
seed cmdline_fuzz '\x00-setting\x00Speed=2\x00-demoplay\x00run.dmo\x00-demoofs\x00-30\x00game.gb' \
    '\x00-connect\x00localhost:8765\x00-demorec\x00m.dmo\x00a.sn3' \
    '\x01game.gb\x00--frames\x0012\x00--peek\x00ff80:3\x00--model\x00cgb\x00--setting\x00SQWave=0' \
    '\x01game.gb\x00--break\x002:4000,A=$10\x00--watch\x00c000:w\x00--checks\x00echo,vram\x00--cheat\x0000A-17B-C49'
# --script files: every command once.
seed script_fuzz 'regs\neval A+1\nread c000 10\ndisasm 0150 4\nstep\nnext\n' '# comment\nfinish\ncontinue\nregs\nquit\n'

# Readers whose memory must stay small whatever arrives.
# A border picture holds at most 4096 x 4096 pixels, allocated only when the file holds them; a
# movie is read through a buffer.
declare -A limits=([link_fuzz]="-malloc_limit_mb=64" [border_fuzz]="-malloc_limit_mb=80"
    [movie_fuzz]="-malloc_limit_mb=16" [savefile_fuzz]="-malloc_limit_mb=64" [softpatch_fuzz]="-malloc_limit_mb=64")

# Undefined behaviour stops the run as a crash does.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
failed=0
for target in "${targets[@]}"; do
    echo "fuzz: $target for ${seconds} s"
    build/fuzz/fuzz/$target -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 ${limits[$target]:-} -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$tmp/$target" >"$tmp/log" 2>&1
    status=$?
    grep -E '^(Done|stat::number_of_executed_units)' "$tmp/log"
    if [ $status -ne 0 ]; then
        tail -n 60 "$tmp/log" >&2
        echo "fuzz: $target failed (exit $status); inputs in $artifacts" >&2
        failed=1
    fi
done
[ $failed -eq 0 ] || exit 1
echo "fuzz: no failures"
