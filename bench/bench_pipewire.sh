#!/usr/bin/env bash
# Pointer move -> arrival at a JACK client on PipeWire's JACK library, at the graph quanta 256, 128
# and 64 frames, beside the bare senders on the same graph in the same run: the latency part of
# bench_end_to_end (its --pipewire mode), on a PipeWire with WirePlumber of its own, headless (the
# graph on PipeWire's dummy driver, 48 kHz) in a runtime folder and a session bus of its own, as
# tests/e2e_pipewire_jack.sh starts them. Prints the bench's JSON; its log goes to standard error.
#
# Usage: bench/bench_pipewire.sh [--quick] [BUILD_FOLDER]   (default: build)
set -euo pipefail
if [ -z "${HALUMO_PRIVATE_BUS:-}" ]; then
    HALUMO_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
quick=()
if [ "${1:-}" = --quick ]; then
    quick=(--quick)
    shift
fi
build=$(realpath "${1:-$root/build}")
work=$(mktemp -d)
# shellcheck source=../tests/support/servers.sh
source "$root/tests/support/servers.sh"
trap 'halumo_stop_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset JACK_DEFAULT_SERVER JACK_NO_START_SERVER PIPEWIRE_REMOTE PIPEWIRE_QUANTUM PIPEWIRE_LATENCY

pipewire >"$work/pipewire.log" 2>&1 &
halumo_started_add $!
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
wireplumber >"$work/wireplumber.log" 2>&1 &
halumo_started_add $!
for _ in $(seq 100); do pw-jack jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
if ! pw-jack jack_lsp >/dev/null 2>&1; then
    echo "PipeWire's JACK did not come up: $(cat "$work/pipewire.log")" >&2
    exit 1
fi
rate=$(pw-metadata -n settings 0 clock.rate 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p")
echo "$(pipewire --version | tail -n 1), graph at $rate Hz" >&2
pw-jack "$build/bench/bench_end_to_end" --pipewire "${quick[@]}" "$build/halumo" \
    "$build/bench/bench_bare_sender"
