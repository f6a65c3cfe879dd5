#!/usr/bin/env bash
# Measures what one event costs as a user gets it, in one run, and prints the README's performance
# table: each figure beside its floor measured in the same run, and as a share of the time a
# player allows (1 ms between events of a 1000 Hz mouse; 0.96 ms for one three-byte message on a
# 31,250-baud MIDI cable). The benches start their own X server (Xvfb) and JACK servers (dummy
# driver): the window is shown on xcb and sends through RtMidi to JACK. The machine should be
# otherwise quiet; run it twice and compare.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-release BUILD_TYPE=Release ./scripts/build.sh -DBUILD_TESTING=OFF >/dev/null
out=$(mktemp -d)
# The touchpad bench's recordings, wherever the build put its sources.
export HALUMO_TOUCHPAD_DATA=${HALUMO_TOUCHPAD_DATA:-$PWD/tests/data/touchpad}
trap 'rm -rf "$out"' EXIT

bench() { "build-release/bench/$1" --benchmark_out="$out/$1.json" --benchmark_out_format=json \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true >/dev/null 2>&1; }
bench bench_update_pad
bench bench_midi_output
bench bench_touchpad || echo "bench_touchpad failed; its row is left out" >&2

# End to end: latency at 256, 128 and 64 frames, a burst of 1,000 moves, idle CPU.
build-release/bench/bench_end_to_end >"$out/end_to_end.json" 2>"$out/end_to_end.log"
# The same latency on PipeWire's JACK library, at quanta of 256, 128 and 64 frames.
bench/bench_pipewire.sh build-release >"$out/pipewire.json" 2>"$out/pipewire.log" ||
    echo "bench_pipewire.sh failed; its rows are left out" >&2

python3 - "$out" <<'PY'
import json, sys, os
out = sys.argv[1]
def load(name):
    data = json.load(open(os.path.join(out, name + ".json")))
    return {b["run_name"].split("/")[0]: b for b in data["benchmarks"]
            if b.get("aggregate_name") == "median"}
pad, midi = load("bench_update_pad"), load("bench_midi_output")
touch = load("bench_touchpad") if os.path.exists(os.path.join(out, "bench_touchpad.json")) else None
e2e = json.load(open(os.path.join(out, "end_to_end.json")))
pw_path = os.path.join(out, "pipewire.json")
pw = json.load(open(pw_path)) if os.path.getsize(pw_path) else None
ns = lambda b: b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
mouse, cable = 1e6, 0.96e6

rtmidi = ns(midi["BM_RtMidiSendMessage"])
ten_sends = ns(pad["BM_RtMidiTenSendsFloor"])
mapping = ns(pad["BM_MappingAndPort"])
paint, fill = ns(pad["BM_PaintPad"]), ns(pad["BM_FillPictureFloor"])
shown = ns(pad["BM_UpdatePadShown"])
with_loop = ns(pad["BM_UpdatePadAndEventLoop"])
port_null, port_jack = ns(midi["BM_PortToNullService"]), ns(midi["BM_PortToJack"])
per_frame = lambda b: 1e9 / b["frames/s"]

rows = [
    ("Mapping and port, 10 messages, null service", mapping, ten_sends, "10 x RtMidi's own send to JACK"),
    ("One message through the port to JACK", port_jack, rtmidi, "RtMidi's own send to JACK"),
    ("One message through the port, null service", port_null, rtmidi, "RtMidi's own send to JACK"),
    ("Whole pad picture painted again (PaintPad)", paint, fill, "filling the same picture once"),
    ("UpdatePad, shown window on xcb, 10 messages to JACK", shown, fill, "filling the same picture once"),
    ("The same, and the event loop with its repaints at the display's pace", with_loop, fill, "filling the same picture once"),
]
if touch:
    rows.append(("One touchpad frame decoded", per_frame(touch["BM_DecodeEvents"]),
                 per_frame(touch["BM_ReadEvents"]), "reading the same events"))
print("| Per event | Time | Floor | x floor | Share of 1 ms (1000 Hz mouse) | Share of 0.96 ms (one message on a cable) |")
print("|---|---|---|---|---|---|")
for name, t, floor, what in rows:
    print(f"| {name} | {t:,.0f} ns | {floor:,.0f} ns ({what}) | {t / floor:.2f} | {100 * t / mouse:.3f} % | {100 * t / cable:.3f} % |")
print()
lat = e2e["latency_ms"]
print("| Pointer move to arrival at a JACK client | Halumo p50 / p99 | Bare X sender p50 / p99 | x floor p50 / p99 | Bare Qt window p50 / p99 |")
print("|---|---|---|---|---|")
for period in (256, 128, 64):
    a, f, q = lat[f"app_{period}"], lat[f"floor_xcb_{period}"], lat[f"floor_qt_{period}"]
    print(f"| JACK at {period} frames ({1000 * period / 48000:.1f} ms) | {a['p50']:.2f} / {a['p99']:.2f} ms | "
          f"{f['p50']:.2f} / {f['p99']:.2f} ms | {a['p50'] / f['p50']:.2f} / {a['p99'] / f['p99']:.2f} | "
          f"{q['p50']:.2f} / {q['p99']:.2f} ms |")
for period in (256, 128, 64) if pw else ():
    lat = pw["latency_ms"]
    a, f, q = lat[f"app_{period}"], lat[f"floor_xcb_{period}"], lat[f"floor_qt_{period}"]
    print(f"| PipeWire's JACK, quantum {period} ({1000 * period / 48000:.1f} ms) | {a['p50']:.2f} / {a['p99']:.2f} ms | "
          f"{f['p50']:.2f} / {f['p99']:.2f} ms | {a['p50'] / f['p50']:.2f} / {a['p99'] / f['p99']:.2f} | "
          f"{q['p50']:.2f} / {q['p99']:.2f} ms |")
allocs = pad["BM_UpdatePadShown"].get("allocs_per_event", float("nan"))
allocs_map = pad["BM_MappingAndPort"].get("allocs_per_event", float("nan"))
allocs_paint = pad["BM_PaintPad"].get("allocs_per_call", float("nan"))
allocs_msg = midi["BM_PortToJack"].get("allocs/msg", float("nan"))
burst, idle = e2e["burst"], e2e["idle_cpu_percent"]
print()
print(f"Heap allocations, counted at malloc on the UI thread: {allocs:.3f} per UpdatePad on the shown "
      f"window (the first mark of a frame posts Qt's repaint request), {allocs_map:g} per pad event on "
      f"the mapping and port part, {allocs_paint:g} per PaintPad, {allocs_msg:g} per message "
      f"through the port to JACK.")
print(f"A burst of {burst['moves']:,} pointer moves (XTest, {burst['injection_ms']:.0f} ms): "
      f"{burst['pad_events']:,} pad events ({100 * burst['pad_events'] / burst['moves']:.1f} %), "
      f"{'in order' if burst['in_order'] else 'OUT OF ORDER'}.")
print(f"Idle with the spring at 100 Hz (touchpad source, pad off): {idle['halumo']:.2f} % of one core; "
      f"an empty Qt window holding one RtMidi JACK port: {idle['floor']:.2f} % "
      f"({idle['halumo'] / idle['floor']:.2f} x); the same window with a bare thread that only wakes "
      f"every 10 ms: {idle['wake_floor']:.2f} % ({idle['halumo'] / idle['wake_floor']:.2f} x); with a "
      f"10 ms Qt timer sending the spring's two messages: {idle['tick_floor']:.2f} % "
      f"({idle['halumo'] / idle['tick_floor']:.2f} x).")
PY
