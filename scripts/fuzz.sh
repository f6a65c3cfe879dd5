#!/usr/bin/env bash
# Fuzzes the evemu and libinput record parsers and the touchpad frame decoder with libFuzzer, $1 seconds each
# (60 by default). A crash leaves its input in build-fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$corpus/evemu" "$corpus/libinput" "$corpus/decoder"
cp tests/data/touchpad/*.evemu "$corpus/evemu/"
cp tests/data/touchpad/*.yml "$corpus/libinput/"
cd build-fuzz
./fuzz_evemu -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$corpus/evemu" 2>&1 | tail -n 3
./fuzz_libinput -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$corpus/libinput" 2>&1 | tail -n 3
./fuzz_decoder -max_total_time="$seconds" -print_final_stats=1 "$corpus/decoder" 2>&1 | tail -n 3
