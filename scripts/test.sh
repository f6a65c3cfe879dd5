#!/usr/bin/env bash
# Builds Halumo and runs every test, headless. Fails when a test fails.
# Arguments go to ctest: ./scripts/test.sh -E '^vm_' leaves out the tests on a real kernel.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 600 "$@"
