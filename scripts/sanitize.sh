#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs every
# test there but those on a kernel under QEMU (vm_*, minutes each without KVM); any report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-asan BUILD_TYPE=Debug ./scripts/build.sh -DHALUMO_SANITIZE=ON -DHALUMO_BENCH=OFF
export QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks inside the system's own libraries (fontconfig, D-Bus) are theirs, not ours.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export HALUMO_STEPS=${HALUMO_STEPS:-20000}
ctest --test-dir build-asan --output-on-failure --timeout 900 -E '^vm_'
