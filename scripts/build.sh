#!/usr/bin/env bash
# Installs what is missing and builds Halumo into build/ (or the folder given as $BUILD_DIR).
#
# Usage: scripts/build.sh [--app] [CMAKE_OPTION...]
#   (none)  the program, the tests and the benchmarks, with all their tools installed
#   --app   the program alone, with only what building and running it need installed; a build
#           folder configured before keeps its tests and benchmarks configured, unbuilt
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
configure=(cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
if [ "${1:-}" = --app ]; then
    shift
    ./scripts/install-deps.sh
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        configure+=(-DBUILD_TESTING=OFF -DHALUMO_BENCH=OFF)
    fi
    "${configure[@]}" "$@" >/dev/null
    cmake --build "$build_dir" -j"$(nproc)" --target halumo
else
    ./scripts/install-deps.sh --test
    "${configure[@]}" -DBUILD_TESTING=ON -DHALUMO_BENCH=ON "$@" >/dev/null
    cmake --build "$build_dir" -j"$(nproc)"
fi
