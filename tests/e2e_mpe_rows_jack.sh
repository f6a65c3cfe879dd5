#!/usr/bin/env bash
# The real program playing a multi-finger touchpad recording (HALUMO_TOUCHPAD_REPLAY) with
# several fingers on rows, into a real JACK receiver: every finger plays the note of its row and
# X, in the order the fingers settle, and the stream passes the MPE conformance checker
# (mpe_check) with Escape and SIGTERM marked as endings.
#
#   e2e_mpe_rows_jack.sh RECORDING SECONDS ROWS OFFSET NOTE...
#     RECORDING in HALUMO_TOUCHPAD_DATA; SECONDS it lasts, at least; ROWS (1: none) and their
#     OFFSET in semitones; the NOTEs (0..127) of the note ons, in order
source "$(dirname "$0")/e2e_common.sh"

readonly Check=${MPE_CHECK:?path of mpe_check}
recording=${HALUMO_TOUCHPAD_DATA:?}/${1:?recording}
readonly Seconds=${2:?seconds} Rows=${3:?rows} Offset=${4:?row offset}
shift 4
readonly Expected="$*"

start_jack
start_x
start_dump

cat >"$work/rows.halumo" <<SETUP
[Output]
Device=JACK: halumo-dump:input
Enabled=true

[MPE]
Enabled=true
Rows=$Rows
RowOffset=$Offset
SETUP

export HALUMO_TOUCHPAD_REPLAY=$recording
play_replay_checked "$work/rows.halumo" "$Seconds"
# The note ons (9n with a velocity above 0) of the members, as decimal notes.
notes=$(while read -r status note velocity; do
    if [[ $status =~ ^9[1-9a-f]$ && $velocity != 00 ]]; then printf '%d\n' "0x$note"; fi
done <"$work/checked.txt" | paste -sd' ')
[ "$notes" = "$Expected" ] || {
    cat "$work/checked.txt"
    fail "notes played: $notes; expected: $Expected"
}
echo "notes played: $notes"
echo PASS
