#!/usr/bin/env bash
# Halumo started with a large touchpad recording whose frames share one timestamp (made here,
# 80 MB): the window comes while the recording is still being read, the touchpad option says how
# far the reading is, and once read the recording plays what it holds into a real JACK receiver,
# as a small one does. The touchpad option is compared, as pixels, with the same option of a
# start with the small recording, which has the same description.
source "$(dirname "$0")/e2e_common.sh"
small=${HALUMO_TOUCHPAD_DATA:?}/bcm5974-clickpad-protocol-a.evemu
big=$work/big.evemu
python3 "$(dirname "$0")/support/big_recording.py" "$small" "$big" 80 50
now_ms() { date +%s%3N; }
# The touchpad option, as the window shows it.
option_shot() { import -window "$window" -crop 193x17+416+341 +repage "$1" 2>/dev/null; }
same_image() { compare -metric AE "$1" "$2" null: 2>/dev/null; }

start_jack
start_x
start_dump

# Starts Halumo on the large recording and waits only for its window, not for the reading.
start_reading() {
    show_halumo
    [ -n "$window" ] || fail "no Halumo window: $(cat "$work/halumo.log")"
}

# The option once a recording of this touchpad is read.
export HALUMO_TOUCHPAD_REPLAY=$small
start_halumo
option_shot "$work/read.png" || fail "no picture of the window"
stop_halumo
sent_before=$(received | wc -l)

export HALUMO_TOUCHPAD_REPLAY=$big
started=$(now_ms)
start_reading
shown=$(now_ms)
option_shot "$work/reading.png" || fail "no picture of the window"
cp "$work/reading.png" "$work/option.png"
until same_image "$work/read.png" "$work/option.png"; do
    [ $(($(now_ms) - started)) -lt $((StartWait * 100)) ] || fail "the recording was never read"
    kill -0 "$halumo_pid" 2>/dev/null || fail "Halumo ended: $(cat "$work/halumo.log")"
    sleep 0.1
    option_shot "$work/option.png" || true
done
read_at=$(now_ms)
echo "window after $((shown - started)) ms, recording read after $((read_at - started)) ms"
same_image "$work/read.png" "$work/reading.png" &&
    fail "the touchpad option showed no reading when the window came"
# Before two thirds of the reading at most: the window and the reading share a loaded machine.
[ $(((shown - started) * 3)) -lt $(((read_at - started) * 2)) ] ||
    fail "the window came $((shown - started)) ms after the start, not well before the reading ended"

jack_lsp | grep -q '^Halumo:out' || fail "no Halumo:out port"
jack_connect Halumo:out halumo-dump:input
timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || focus_window
# As e2e_replay_jack.sh: pairs with the spring's repeats folded; the reset at shut-down left out.
fold() { paste -d' ' - - | uniq; }
"${REPLAY_EXPECT:?}" "$big" | fold >"$work/want.txt"
played() { received | tail -n +$((sent_before + 1)) | fold >"$work/got.txt"; }
xdotool key Return
# The filler frames, then the 2.3 s of the recording; far longer in a sanitizer build.
for _ in $(seq 600); do
    sleep 0.2
    played
    cmp -s "$work/want.txt" "$work/got.txt" && break
done
sleep 0.5 # nothing more may come
xdotool key Escape
sleep 0.3
stop_halumo
sleep 0.3
received | tail -n +$((sent_before + 1)) >"$work/all.txt"
strip_rest "$work/all.txt" || fail "no controller or wheel reset at shut-down: $(tail -n3 "$work/all.txt")"
fold <"$work/all.txt" >"$work/got.txt"
if ! diff -u "$work/want.txt" "$work/got.txt"; then
    fail "the bytes do not follow the recording"
fi

# SIGTERM while the recording is read ends Halumo at once: the reading stops, it is not waited for.
start_reading
option_shot "$work/reading.png" || fail "no picture of the window"
same_image "$work/read.png" "$work/reading.png" && fail "the recording was read before the signal"
signalled=$(now_ms)
kill -TERM "$halumo_pid"
while kill -0 "$halumo_pid" 2>/dev/null; do
    [ $(($(now_ms) - signalled)) -lt $((StartWait * 100)) ] || fail "Halumo did not end on SIGTERM"
    sleep 0.02
done
ended=$(now_ms)
echo "ended $((ended - signalled)) ms after SIGTERM while reading"
[ $(((ended - signalled) * 3)) -lt $((read_at - started)) ] ||
    fail "Halumo took $((ended - signalled)) ms to end while reading, the reading $((read_at - started)) ms"
wc -l <"$work/want.txt"
echo PASS
