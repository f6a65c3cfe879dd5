# shellcheck shell=bash
# Shared by the test scripts that tests/vm/vm.sh runs inside the guest (as root, on Debian's own
# kernel): the sound and input modules, a private X server, Halumo started as a plain user (uid
# 1000, in a group that the touchpad nodes are given to, standing for the access udev gives), an
# ALSA receiver, touchpads made from recordings with evemu-device, and checks that run one after
# the other in the same boot, each starting from nothing of the one before.
set -euo pipefail

source_dir=${HALUMO_VM_SOURCE:?}
HALUMO=${HALUMO_BINARY:?path of the halumo binary}
data=${HALUMO_TOUCHPAD_DATA:-$source_dir/tests/data/touchpad}
# shellcheck source=../support/servers.sh
source "$source_dir/tests/support/servers.sh"

player_uid=1000
input_gid=105 # nodes given to this group are readable to the player, as udev's access makes them
work=$(mktemp -d)
chmod 755 "$work"
# The player runs Halumo and reads the recordings: from a checkout it cannot read (a clone under
# /root, mode 0700) they are copied to a folder of its reach first.
player_can() { setpriv --reuid=$player_uid --regid=$player_uid --clear-groups test "$@"; }
if ! player_can -x "$HALUMO" || ! player_can -r "$data"; then
    mkdir -p "$work/player"
    cp "$HALUMO" "$work/player/halumo"
    cp -r "$data" "$work/player/touchpad"
    chmod -R a+rX "$work/player"
    HALUMO=$work/player/halumo data=$work/player/touchpad
    echo "the player (uid $player_uid) cannot read the checkout: Halumo and the recordings are" \
        "copied to $work/player"
fi
failures=0
passed=0

modprobe snd-seq
modprobe snd-seq-dummy
modprobe evdev
modprobe uinput
# What a desktop's udev rules and logind give the user at the seat.
chmod 666 /dev/snd/seq /dev/snd/timer 2>/dev/null || true

halumo_start_xvfb 1024x768x24 "$work/xvfb.log" >/dev/null || { echo "FAIL: no X server"; exit 1; }
xvfb_pid=${halumo_started[-1]}
halumo_started=()

note() { echo "  $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs each named check in a subshell of its own: a failing one is reported and the next starts
# from a clean state (its processes ended, its touchpads unplugged).
run_checks() {
    local check status began
    echo "the guest was ready after $(cut -d' ' -f1 /proc/uptime) s"
    for check in "$@"; do
        echo "== $check"
        began=$SECONDS
        status=0
        (
            trap 'halumo_stop_started' EXIT
            "$check"
        ) || status=$?
        if [ "$status" -eq 0 ]; then
            echo "PASS: $check ($((SECONDS - began)) s)"
            passed=$((passed + 1))
        else
            echo "FAIL: $check (status $status)"
            [ -f "$work/halumo.log" ] && sed 's/^/  halumo: /' "$work/halumo.log" | tail -n 20
            failures=$((failures + 1))
        fi
        rm -rf "$work"/*.txt "$work"/*.log "$work"/*.halumo "$work/home" "$work/runtime"
    done
    halumo_stop "$xvfb_pid"
    echo "$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
}

# Waits up to SECONDS for COMMAND to succeed, trying every 0.1 s.
wait_for() { # wait_for SECONDS COMMAND...
    local tries=$(($1 * 10))
    shift
    while ((tries-- > 0)); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# ---- ALSA ----

# The sequencer's clients named NAME, one number a line.
alsa_clients_named() {
    sed -n "s/^Client *\([0-9]*\) : \"$1\".*/\1/p" /proc/asound/seq/clients
}

# Starts aseqdump, its output in $work/dump.txt (line by line), and waits for its port.
start_dump() {
    stdbuf -oL aseqdump >"$work/dump.txt" 2>&1 &
    halumo_started_add $!
    wait_for 5 grep -q '^Source' "$work/dump.txt" || fail "aseqdump did not start"
}

# What the dump received from client number CLIENT (all when empty), as bytes: one message a
# line, "b0 01 40".
received() { # received [CLIENT]
    python3 - "$work/dump.txt" "${1:-}" <<'PYEOF'
import re, sys
source = sys.argv[2]
for line in open(sys.argv[1]):
    m = re.match(r"\s*(\d+):\d+\s+(Note on|Note off|Control change|Pitch bend)\s+(\d+), (.*)", line)
    if not m or (source and m.group(1) != source):
        continue
    kind, channel, rest = m.group(2), int(m.group(3)), m.group(4)
    values = [int(v) for v in re.findall(r"-?\d+", rest)]
    if kind == "Pitch bend":
        bend = values[0] + 8192
        data = [bend & 0x7F, bend >> 7]
    else:
        data = values[:2]
    status = {"Note off": 0x80, "Note on": 0x90, "Control change": 0xB0, "Pitch bend": 0xE0}[kind]
    print(" ".join("%02x" % b for b in [status | channel] + data))
PYEOF
}

# ---- Halumo ----

# Starts Halumo as the player with ARGS, waits for its window, and gives it the focus.
# HALUMO_TOUCHPAD and HALUMO_TOUCHPAD_REPLAY pass through when set.
start_halumo() {
    mkdir -p "$work/home" "$work/runtime"
    chown "$player_uid:$player_uid" "$work/home" "$work/runtime"
    chmod 700 "$work/runtime"
    setpriv --reuid=$player_uid --regid=$player_uid --groups=$player_uid,$input_gid \
        env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
        "$HALUMO" "$@" >"$work/halumo.log" 2>&1 &
    halumo_pid=$!
    halumo_started_add "$halumo_pid"
    window=
    wait_for 60 find_window || fail "no Halumo window: $(cat "$work/halumo.log")"
    focus_window
}

find_window() {
    window=$(xdotool search --onlyvisible --name '^Halumo' 2>/dev/null | head -n1)
    [ -n "$window" ]
}

# The number of Halumo's windows on screen: 1, or 2 while an error box is up.
halumo_windows() {
    xdotool search --onlyvisible --pid "$halumo_pid" 2>/dev/null | wc -l
}

# With no window manager the focus is a plain SetInputFocus, refused until the window is viewable.
focus_window() {
    wait_for 5 xdotool windowfocus --sync "$window" || fail "could not focus the Halumo window"
}

key() { xdotool key --window "$window" "$@"; }

# Sets wx, wy to the screen position of the window's client area, and pad_x, pad_y to that of
# the pad image's top-left pixel (208,8 of the client area).
find_pad() {
    read -r wx wy < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
    pad_x=$((wx + 208)) pad_y=$((wy + 8))
}

# Ends Halumo as the window manager's close button would, and waits for it.
close_halumo() {
    kill -TERM "$halumo_pid"
    wait_for 10 eval "! kill -0 $halumo_pid" || fail "Halumo did not end on SIGTERM"
}

# Connects Halumo's own port to the dump with the README's own line.
connect_own_port() {
    wait_for 10 aconnect Halumo:0 aseqdump:0 || fail "aconnect Halumo:0 aseqdump:0 failed: $(aconnect Halumo:0 aseqdump:0 2>&1)"
}

# ---- Touchpads ----

# Plugs in a touchpad with the capabilities of RECORDING (a file under tests/data/touchpad);
# sets touchpad_node (/dev/input/eventN) and touchpad_pid. MODE is the node's mode: 660 makes it
# the input group's, as udev does; 600 leaves it to root alone.
plug_touchpad() { # plug_touchpad RECORDING [MODE]
    local recording=$data/$1 mode=${2:-660}
    evemu-device "$recording" >"$work/evemu-device.txt" 2>&1 &
    touchpad_pid=$!
    halumo_started_add "$touchpad_pid"
    wait_for 10 grep -q '/dev/input/event' "$work/evemu-device.txt" || fail "evemu-device made no node"
    touchpad_node=$(grep -o '/dev/input/event[0-9]*' "$work/evemu-device.txt" | head -n1)
    chgrp "$input_gid" "$touchpad_node"
    chmod "$mode" "$touchpad_node"
}

unplug_touchpad() {
    halumo_stop "$touchpad_pid"
    wait_for 5 eval "[ ! -e $touchpad_node ]" || fail "$touchpad_node stayed"
}

# Plays RECORDING's events on the touchpad at their recorded pace, and waits for the end. With
# --one-finger only the frames before the first click with two or three fingers down, which would
# be the second button and switch the pad off.
play_touchpad() { # play_touchpad [--one-finger] RECORDING
    local filter=cat
    if [ "$1" = --one-finger ]; then
        shift
        filter=one_finger_part
    fi
    "$filter" <"$data/$1" | evemu-play "$touchpad_node"
}

# An evemu recording up to the last full frame before BTN_LEFT goes down with
# BTN_TOOL_DOUBLETAP or BTN_TOOL_TRIPLETAP down.
one_finger_part() {
    awk '
        !/^E:/ { print; next }
        { frame = frame $0 "\n" }
        $3 == "0001" && ($4 == "014d" || $4 == "014e") { many[$4] = ($5 + 0 != 0) }
        $3 == "0001" && $4 == "0110" && $5 + 0 == 1 && (many["014d"] || many["014e"]) { exit }
        $3 == "0000" && $4 == "0000" { printf "%s", frame; frame = "" }
    '
}
