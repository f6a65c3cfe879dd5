#!/usr/bin/env bash
# Installs what building and running Halumo need, builds the program alone and starts it.
# Arguments go to halumo (./scripts/run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh --app
exec "${BUILD_DIR:-build}/halumo" "$@"
