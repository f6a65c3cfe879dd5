#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ and runs the tests where threads meet: the MIDI
# output service (the window's thread, the MIDI thread and libjack's threads), the reading of a
# large touchpad recording on a thread of its own, and the end-to-end runs of the real program.
# Any report, from a test or from a program it starts, fails the run; tests/tsan.supp names what
# is left out, inside libraries built without ThreadSanitizer.
# About 10 minutes on a loaded 2-core machine: the build 7, the tests 3.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-tsan
./scripts/install-deps.sh --test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DHALUMO_BENCH=OFF -DHALUMO_TSAN=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target halumo test_midi_output test_midi_output_devices \
    test_rtmidi_jack test_rtmidi_jack_servers \
    halumo_servers midi_receive xtest_burst replay_expect x_destroy_window wl_pointer_device \
    mpe_check mpe_play test_notes_jack test_recording_loader
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp log_path=$reports/tsan second_deadlock_stack=1"
status=0
# The end-to-end runs on X11 and jackd; those under sway and PipeWire are left out: Qt's Wayland
# plugin, libwayland, libdbus and PipeWire's libjack would each need entries of their own. So is
# the stall while playing, whose fixed waits after the server goes on are too short for this
# build about one run in three.
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 \
    -R '^(test_midi_output(_devices)?|test_rtmidi_jack(_servers)?|test_notes_jack|test_recording_loader|e2e_.*)$' -E '^e2e_(wayland|pipewire|end_stall-play$)' ||
    status=$?
if grep -l 'WARNING: ThreadSanitizer' "$reports"/* >/dev/null 2>&1; then
    for report in "$reports"/*; do
        echo "---- $report"
        cat "$report"
    done
    echo "ThreadSanitizer reported $(grep -h 'WARNING: ThreadSanitizer' "$reports"/* | wc -l) problem(s)"
    status=1
fi
exit "$status"
