#!/usr/bin/env bash
# Installs the Debian packages yub needs, only those missing, without questions.
# Sourced by yub.sh and test.sh.

YUB_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
    zlib1g-dev libzstd-dev libpng-dev libsdl2-dev libmd-dev libasio-dev
    qt6-base-dev libqt6opengl6-dev libgl-dev libegl-dev libgl1-mesa-dri xvfb xauth
    clang-format clang libclang-rt-dev
    valgrind python3
    locales libx11-dev
    desktop-file-utils
    sdcc
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
    retroarch-dev retroarch
    nodejs
)

yub_fail() {
    echo "error: $*" >&2
    exit 1
}

yub_install_deps() {
    local missing=()
    local p
    for p in "${YUB_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    # The debug adapter's tests and the editor extension's packaging take their packages from the
    # npm registry. A node that brings its own npm conflicts with Debian's npm package: that one is
    # asked for only when there is no npm at all.
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "yub: installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || yub_fail "packages missing (${missing[*]}) and not root; install them with apt-get"
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq || yub_fail "apt-get update failed"
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null \
        || yub_fail "apt-get install failed for: ${missing[*]}"
}
