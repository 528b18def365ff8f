#!/usr/bin/env bash
# ./build.sh run    install what is missing, build, open the estimation window on examples/
# ./build.sh test   install what is missing, build, run every test headless
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES="cmake ninja-build g++ qt6-base-dev libqcustomplot-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth imagemagick x11-utils clang libclang-rt-14-dev"

install_missing() {
    local missing=()
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            sudo="sudo"
        else
            echo "These Debian packages are missing: ${missing[*]}"
            echo "Install them as root: apt-get install ${missing[*]}"
            exit 1
        fi
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() { # build <dir> [cmake options...]
    local dir=$1; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

run_tests() { # run_tests <dir>
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900)
}

case "${1:-}" in
    run)
        install_missing
        build build
        cd examples
        exec "$ROOT/build/bin/tobir_main"
        ;;
    test)
        install_missing
        build build
        run_tests build
        ;;
    *)
        echo "usage: ./build.sh run | test"
        exit 2
        ;;
esac
