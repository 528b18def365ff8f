#!/usr/bin/env bash
# ./build.sh run    install what is missing, build the three programs, open the estimation window
#                   on examples/
# ./build.sh test   install what is missing, build, run every test headless, then again under
#                   AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every fuzz target;
#                   the last line counts the tests that ran and passed, and the fuzz targets
# ./build.sh fuzz [seconds]   run every fuzz target for the given time (default 60 s each); an input
#                   that takes more than 1 s is a finding
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES="cmake ninja-build g++ qt6-base-dev fonts-dejavu-core libqcustomplot-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth imagemagick x11-utils clang libclang-rt-14-dev strace"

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

configure() { # configure <dir> [cmake options...]
    local dir=$1; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build() { # build <dir> [cmake options...]: every target
    configure "$@"
    cmake --build "$1" -j"$(nproc)"
}

# Qt warns "XDG_RUNTIME_DIR not set" at every start of a program or GUI test (the build starts the
# tests to list them): without one, they get a private folder, of the mode 0700 that Qt insists on.
private_runtime_dir() {
    [ -z "${XDG_RUNTIME_DIR:-}" ] || return 0
    export XDG_RUNTIME_DIR="$ROOT/build/xdg-runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
}

PASSED=0
SKIPPED=0
FUZZED=0
run_tests() { # run_tests <dir>
    rm -f "$1/ctest.xml"
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900 \
        --output-junit ctest.xml) | tee "$1/ctest.log"
    local status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || return "$status"
    # ctest's result of each test: "run" passed, "notrun" and "disabled" did not run (a skipped test
    # is one of those, though ctest counts it in its "out of N").
    if [ ! -s "$1/ctest.xml" ]; then
        echo "ctest wrote no results in $1/ctest.xml"
        return 1
    fi
    local passed skipped
    passed=$(grep -c '<testcase .* status="run"' "$1/ctest.xml" || true)
    skipped=$(sed -n 's/^.*<testcase name="\([^"]*\)".* status="\(notrun\|disabled\)".*$/\1/p' "$1/ctest.xml")
    if [ -n "$skipped" ]; then
        echo "skipped in $1: $(echo "$skipped" | paste -sd' ')"
        SKIPPED=$((SKIPPED + $(echo "$skipped" | wc -l)))
    fi
    PASSED=$((PASSED + passed))
}

sanitizer_env() {
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
}

# Seeds of each fuzz target: the test fixtures of the reader it drives.
fuzz_seeds() { # fuzz_seeds <target>
    case "$1" in
        fuzz_genepop) echo tests/data/converter fuzz/seeds/fuzz_genepop ;;
        fuzz_allele_input) echo fuzz/seeds/fuzz_allele_input ;;
        fuzz_view_loader) echo fuzz/seeds/fuzz_view_loader ;;
        fuzz_view_factors) echo fuzz/seeds/fuzz_view_factors ;;
    esac
}

fuzz_one() { # fuzz_one <target> <seconds> <timeout>: one target on its corpus, seeded from the fixtures
    local name=$1 seconds=$2 timeout=$3 corpus=build-fuzz/corpus/$1
    mkdir -p "$corpus"
    for d in $(fuzz_seeds "$name"); do
        [ -d "$d" ] && find "$d" -type f -size -64k -exec cp -n {} "$corpus"/ \;
    done
    build-fuzz/bin/"$name" "$corpus" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix=build-fuzz/artifacts/"$name"- -print_final_stats=1 >build-fuzz/"$name".log 2>&1
}

run_fuzzers() { # run_fuzzers <seconds each> <timeout of one input, in seconds>
    local seconds=$1 timeout=$2
    FUZZED=0
    CXX=clang++ CC=clang build build-fuzz -DTOBIR_FUZZ=ON
    sanitizer_env
    mkdir -p build-fuzz/artifacts
    # At most one target per two cores, so that a slow input is the input's fault, not the load's.
    local slots=$(( $(nproc) / 2 )) failed=0 names=() pids=()
    [ "$slots" -ge 1 ] || slots=1
    for exe in build-fuzz/bin/fuzz_*; do names+=("$(basename "$exe")"); done
    for ((first = 0; first < ${#names[@]}; first += slots)); do
        pids=()
        for name in "${names[@]:first:slots}"; do
            fuzz_one "$name" "$seconds" "$timeout" &
            pids+=($!)
        done
        local i=$first
        for pid in "${pids[@]}"; do
            local name=${names[$i]}
            if wait "$pid"; then
                echo "fuzz $name: $(grep -E 'DONE' build-fuzz/"$name".log | tail -1)"
            else
                echo "fuzz $name: FAILED, see build-fuzz/$name.log"; tail -40 build-fuzz/"$name".log
                failed=1
            fi
            i=$((i + 1))
        done
    done
    [ "$failed" -eq 0 ] && FUZZED=${#names[@]}
    return $failed
}

case "${1:-}" in
    run)
        install_missing
        private_runtime_dir
        # Only the programs and what they link; the tests and benchmarks are for ./build.sh test.
        configure build
        cmake --build build -j"$(nproc)" --target tobir_main tobir_view tobir_convert
        if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
            echo "./build.sh run opens a window and needs a display (DISPLAY is not set)."
            echo "The programs are built in build/bin/."
            exit 1
        fi
        cd examples
        exec "$ROOT/build/bin/tobir_main"
        ;;
    test)
        install_missing
        private_runtime_dir
        # Everything the screen test needs is installed: here it fails rather than skips.
        export TOBIR_SCREEN_TEST=required
        build build
        run_tests build
        echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
        build build-asan -DTOBIR_SANITIZE=ON
        sanitizer_env
        run_tests build-asan
        echo "== fuzz smoke runs"
        # A smoke run looks for crashes: the timeout is one that an ordinary input never reaches on
        # a loaded machine, where the sanitizer's memory recycling can stall one for seconds.
        run_fuzzers 20 25
        skipped=""
        [ "$SKIPPED" -eq 0 ] || skipped=", $SKIPPED skipped"
        echo "test: $PASSED passed, 0 failed$skipped; $FUZZED fuzz targets clean"
        ;;
    fuzz)
        install_missing
        # A slow input is a finding here.
        run_fuzzers "${2:-60}" 1
        ;;
    *)
        echo "usage: ./build.sh run | test | fuzz [seconds]"
        exit 2
        ;;
esac
