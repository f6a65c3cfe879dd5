#!/usr/bin/env bash
# Measures what one event costs, in one run, and prints the README's performance table:
# each figure beside its floor measured in the same run, and as a share of the time a player
# allows (1 ms between events of a 1000 Hz mouse; 0.96 ms for one three-byte message on a
# 31,250-baud MIDI cable). Also the app's CPU use while idle with the spring at 100 Hz.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-release BUILD_TYPE=Release ./scripts/build.sh >/dev/null
out=$(mktemp -d)
source tests/support/servers.sh
trap 'halumo_stop_started; rm -rf "$out"' EXIT

# A private JACK server on its dummy driver for the app's own port in the idle run (the MIDI
# bench starts one of its own).
halumo_start_jack cost "$out/jackd.log"

bench() { "build-release/bench/$1" --benchmark_out="$out/$1.json" --benchmark_out_format=json \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true >/dev/null 2>&1; }
bench bench_update_pad
bench bench_midi_output
bench bench_touchpad

# Idle: the spring ticks every 10 ms with the touchpad source (a replayed one; no finger).
halumo_start_xvfb 800x600x24 "$out/xvfb.log"
HALUMO_TOUCHPAD_REPLAY=tests/data/touchpad/cypress-ps2-clickpad-btn-right.evemu \
    QT_QPA_PLATFORM=xcb build-release/halumo >/dev/null 2>&1 &
halumo=$!
halumo_started_add $halumo
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$halumo/stat"; }
t0=$(ticks)
sleep 10
t1=$(ticks)
echo "$t0 $t1 $(getconf CLK_TCK)" >"$out/idle.txt"

python3 - "$out" <<'PY'
import json, sys, os
out = sys.argv[1]
def load(name):
    data = json.load(open(os.path.join(out, name + ".json")))
    return {b["run_name"].split("/")[0]: b for b in data["benchmarks"]
            if b.get("aggregate_name") == "median"}
pad, midi, touch = load("bench_update_pad"), load("bench_midi_output"), load("bench_touchpad")
ns = lambda b: b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
mouse, cable = 1e6, 0.96e6
t0, t1, hz = map(float, open(os.path.join(out, "idle.txt")).read().split())

rtmidi = ns(midi["BM_RtMidiSendMessage"])
mapping = ns(pad["BM_MappingAndPort"])
draw, fill = ns(pad["BM_DrawPadPicture"]), ns(pad["BM_FillPictureFloor"])
window = ns(pad["BM_UpdatePadWindow"])
port_null, port_jack = ns(midi["BM_PortToNullService"]), ns(midi["BM_PortToJack"])
per_frame = lambda b: 1e9 / b["frames/s"]
decode, read = per_frame(touch["BM_DecodeEvents"]), per_frame(touch["BM_ReadEvents"])

rows = [
    ("Mapping and port, 10 messages, null service", mapping, 10 * rtmidi, "10 x RtMidi's own send to JACK"),
    ("One message through the port to JACK", port_jack, rtmidi, "RtMidi's own send to JACK"),
    ("One message through the port, null service", port_null, rtmidi, "RtMidi's own send to JACK"),
    ("DrawPad (picture)", draw, fill, "filling the same picture once"),
    ("Whole UpdatePad in the window, 10 messages", window, fill, "filling the same picture once"),
    ("One touchpad frame decoded", decode, read, "reading the same events"),
]
print("| Per event | Time | Floor | x floor | Share of 1 ms (1000 Hz mouse) | Share of 0.96 ms (one message on a cable) |")
print("|---|---|---|---|---|---|")
for name, t, floor, what in rows:
    print(f"| {name} | {t:,.0f} ns | {floor:,.0f} ns ({what}) | {t / floor:.2f} | {100 * t / mouse:.3f} % | {100 * t / cable:.3f} % |")
allocs = pad["BM_MappingAndPort"].get("allocs_per_event", float("nan"))
allocs_msg = midi["BM_PortToJack"].get("allocs/msg", float("nan"))
print()
print(f"Heap allocations: {allocs:g} per pad event on the mapping and port part; "
      f"{allocs_msg:g} per message through the port to JACK.")
print(f"Idle with the spring at 100 Hz, under Xvfb for 10 s: {100 * (t1 - t0) / hz / 10:.1f} % of one core.")
PY
