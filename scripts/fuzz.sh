#!/usr/bin/env bash
# Fuzzes the evemu and libinput record parsers, the touchpad frame decoder and the set-up file
# reader with libFuzzer, $1 seconds each (60 by default). A crash leaves its input in
# build-fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test
seconds=${1:-60}
CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$corpus/evemu" "$corpus/libinput" "$corpus/decoder" "$corpus/setup"
cp tests/data/touchpad/*.evemu "$corpus/evemu/"
cp tests/data/touchpad/*.yml "$corpus/libinput/"
cd build-fuzz
# Each fuzzer's last lines, its final figures; where it found a fault, the report and the input.
fuzz() { # fuzz NAME ARGS...
    local log status=0
    log=$(mktemp)
    "./$1" "${@:2}" -max_total_time="$seconds" -print_final_stats=1 >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        tail -n 3 "$log"
    else
        echo "$1 failed with status $status:"
        grep -v -E '^#[0-9]+|NEW_FUNC' "$log" | tail -n 60
    fi
    rm -f "$log"
    return "$status"
}
fuzz fuzz_evemu -max_len=65536 "$corpus/evemu"
fuzz fuzz_libinput -max_len=65536 "$corpus/libinput"
fuzz fuzz_decoder "$corpus/decoder"
fuzz fuzz_setup -max_len=4096 "$corpus/setup"
