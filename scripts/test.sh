#!/usr/bin/env bash
# Builds Halumo and runs every test, headless. Fails when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 600
