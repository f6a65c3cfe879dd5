#!/usr/bin/env bash
# The real program playing a multi-finger touchpad recording (HALUMO_TOUCHPAD_REPLAY) with
# several fingers on, into a real JACK receiver: Enter switches the pad on, the recording's
# fingers play their voices, Escape switches the pad off. What the receiver got passes the MPE
# conformance checker (mpe_check) with Escape and SIGTERM marked as endings; the most notes held
# at once is the number of fingers the recording plays together, and every finger played one
# note (a thumb or a palm none).
#
#   e2e_mpe_replay_jack.sh RECORDING SECONDS MOST NOTES
#     RECORDING in HALUMO_TOUCHPAD_DATA; SECONDS it lasts, at least; MOST notes held at once;
#     NOTES played in all
source "$(dirname "$0")/e2e_common.sh"

readonly Check=${MPE_CHECK:?path of mpe_check}
recording=${HALUMO_TOUCHPAD_DATA:?}/${1:?recording}
readonly Seconds=${2:?seconds} Most=${3:?most notes at once} Notes=${4:?notes in all}

start_jack
start_x
start_dump

cat >"$work/fingers.halumo" <<SETUP
[Output]
Device=JACK: halumo-dump:input
Enabled=true

[MPE]
Enabled=true
SETUP

export HALUMO_TOUCHPAD_REPLAY=$recording
play_replay_checked "$work/fingers.halumo" "$Seconds"
most=$(sed -n 's/.*at most \([0-9]*\) at once.*/\1/p' <<<"$result")
notes=$(sed -n 's/^\([0-9]*\) notes.*/\1/p' <<<"$result")
[ "$most" = "$Most" ] || fail "at most $most notes at once, expected $Most"
[ "$notes" = "$Notes" ] || fail "$notes notes, expected $Notes"
echo PASS
