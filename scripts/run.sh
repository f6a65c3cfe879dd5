#!/usr/bin/env bash
# Builds Halumo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec "${BUILD_DIR:-build}/halumo"
