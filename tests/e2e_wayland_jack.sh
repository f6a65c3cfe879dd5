#!/usr/bin/env bash
# The mouse pad on a real Wayland compositor: sway on its headless backend, with Halumo as a
# native Wayland window or as an X window under Xwayland, and a real JACK receiver. The pointer is
# driven by sway's own seat (swaymsg seat - cursor set/press/release) and, for moves that must go
# through the compositor's pointer constraints as a mouse's do, by a virtual pointer device.
#
# Usage: e2e_wayland_jack.sh native|native-unheld|xwayland|xwayland-unheld
#   native           the pad holds the pointer through the compositor's pointer constraints
#   native-unheld    sway told not to hold pointers: as xwayland-unheld, on the native window
#   xwayland         the same window under Xwayland: its pointer grab holds the pointer
#   xwayland-unheld  sway told not to hold pointers (seat * pointer_constraint disable): the
#                    pointer gets away, and coming back carries on without a jump
# sway refuses to run as root: run as root, the test goes on as a system user of its own. Where
# that user cannot read the checkout or the build (a clone under /root, mode 0700), the scripts and
# programs it runs are copied to a folder of its own first; when even that fails, the test is
# skipped (status 77) with the reason.
set -euo pipefail
mode=${1:?native, native-unheld, xwayland or xwayland-unheld}
TestUser=$(id -un)
[ "$(id -u)" -eq 0 ] && TestUser=halumo-e2e
if [ "$(id -u)" -eq 0 ]; then
    id "$TestUser" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$TestUser"
    as_user() { setpriv --reuid="$TestUser" --regid="$TestUser" --clear-groups "$@"; }
    tests=$(cd "$(dirname "$0")" && pwd)
    scripts=("$(basename "$0")" e2e_common.sh support/servers.sh)
    programs=(HALUMO_BINARY HALUMO_SERVERS WL_POINTER_DEVICE)
    reachable() { # reachable TESTS_FOLDER: the user reads the scripts and runs the programs there
        local f v
        for f in "${scripts[@]}"; do as_user test -r "$1/$f" || return 1; done
        for v in "${programs[@]}"; do
            [ -z "${!v:-}" ] || as_user test -x "${!v}" || return 1
        done
    }
    copy=
    if ! reachable "$tests"; then
        copy=$(mktemp -d /tmp/halumo-e2e.XXXXXX)
        trap 'rm -rf "$copy"' EXIT
        mkdir -p "$copy/tests/support" "$copy/bin"
        for f in "${scripts[@]}"; do cp "$tests/$f" "$copy/tests/$f"; done
        for v in "${programs[@]}"; do
            [ -n "${!v:-}" ] || continue
            cp "${!v}" "$copy/bin/"
            export "$v=$copy/bin/$(basename "${!v}")"
        done
        chmod -R a+rX "$copy"
        if ! reachable "$copy/tests"; then
            echo "SKIP: the user $TestUser, which runs sway (it refuses root), can read neither" \
                "the checkout's tests ($tests) nor their copy in $copy"
            exit 77
        fi
        echo "$TestUser cannot read the checkout: its scripts and programs run from $copy"
        tests=$copy/tests
    fi
    # The environment goes along (the binaries' paths, sanitizer options); the rest is set below.
    status=0
    as_user bash "$tests/$(basename "$0")" "$@" || status=$?
    exit "$status"
fi
source "$(dirname "$0")/e2e_common.sh"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export USER=$TestUser LOGNAME=$TestUser
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME XDG_DATA_HOME \
    XDG_CACHE_HOME XDG_STATE_HOME

constraint=enable
[[ $mode == *-unheld ]] && constraint=disable
cat >"$work/sway.conf" <<CONF
output HEADLESS-1 resolution 1024x768 position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
xwayland enable
seat * pointer_constraint $constraint
CONF

start_jack
start_dump

WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
halumo_started_add $!
for _ in $(seq 100); do
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null || true)
    [ -n "$SWAYSOCK" ] && swaymsg -s "$SWAYSOCK" -t get_version >/dev/null 2>&1 && break
    sleep 0.1
done
[ -n "$SWAYSOCK" ] || fail "sway did not start: $(cat "$work/sway.log")"
export SWAYSOCK
export WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* | grep -v lock | head -n1)

# The seat has a pointer only while a pointer device is there.
coproc device { "$WL_POINTER_DEVICE" 2>&1; }
halumo_started_add "$device_PID"
read -r -t 10 answer <&"${device[0]}" && [ "$answer" = ready ] || fail "no virtual pointer: $answer"
device() { # device COMMAND: a move or click of the pointer device, as a mouse makes it
    echo "$*" >&"${device[1]}"
    read -r -t 10 answer <&"${device[0]}" && [ "$answer" = ok ] || fail "device: $*: $answer"
    sleep 0.3
}
seat() { swaymsg seat - cursor "$@" >/dev/null; sleep 0.3; }

if [[ $mode == native* ]]; then
    QT_QPA_PLATFORM=wayland "$HALUMO" >"$work/halumo.log" 2>&1 &
else
    swaymsg exec "printenv DISPLAY >$work/display" >/dev/null
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    QT_QPA_PLATFORM=xcb DISPLAY=$(cat "$work/display") "$HALUMO" >"$work/halumo.log" 2>&1 &
fi
halumo_pid=$!
halumo_started_add "$halumo_pid"
# The window's content on the screen, from sway's tree (the window floats: its size is fixed).
for _ in $(seq 100); do
    read -r wx wy < <(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("name") == "Halumo" and n.get("pid"):
        r, w = n["rect"], n["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"]); sys.exit()
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))') || true
    [ -n "${wx:-}" ] && jack_lsp | grep -q '^Halumo:out' && break
    sleep 0.1
done
[ -n "${wx:-}" ] || fail "no Halumo window: $(cat "$work/halumo.log")"
jack_connect Halumo:out halumo-dump:input
sleep 0.5
pad_x=$((wx + 208)) pad_y=$((wy + 8))

# Puts sway's cursor at X Y. Under Xwayland the window sees the pointer where Xwayland has it,
# which can be a pixel short of sway's cursor while the window is where sway's tree says: sway
# sets the cursor through a fraction of the output, and Xwayland drops what is left of a pixel
# (one pixel left on sway 1.7 with Xwayland 22.1, one up on sway 1.10 with Xwayland 24.1). The
# cursor is put again, that much the other way; the pointer's holds move it exactly from there.
aim() { # aim X Y
    seat set "$1" "$2"
    [[ $mode == xwayland* ]] || return 0
    local X Y
    eval "$(DISPLAY=$(cat "$work/display") xdotool getmouselocation --shell | grep '^[XY]=')"
    if [ "$X" != "$1" ] || [ "$Y" != "$2" ]; then
        echo "Xwayland has the pointer at $X,$Y where sway's cursor is at $1,$2: aimed again"
        seat set $((2 * $1 - X)) $((2 * $2 - Y))
    fi
}

# A click at the pad's centre switches it on and plays its press and release there.
aim $((pad_x + 200)) $((pad_y + 150))
seat press button1
seat release button1
# A mouse pushed 300 pixels right, then back 100 and up 75.
device move 300 0
device move -100 -75
if [[ $mode == *-unheld ]]; then
    # It left the window (nothing played) and came in again at the pad's right edge, 75 up:
    # the first move back plays the point where it was, the steps after it move it from there.
    device move -50 0
    device move -100 0
fi
# The right button switches the pad off, here while the left one is held: the left one's release
# over the pad does not switch it on again (its press began with the pad on), so a move over the
# pad then plays nothing.
seat press button1
seat press button3
seat release button3
seat release button1
mark=$(received | wc -l)
device move -50 30
late=$(received | tail -n +$((mark + 1)))
[ -z "$late" ] || fail "the pad came back on at the release: $(tr '\n' ' ' <<<"$late")"
stop_halumo
sleep 0.3

messages=$(received)
echo "$messages"
# Xwayland may place the window's content a pixel from where sway's tree says. The pad's centre
# lies between two pixels: y 150 plays controller 1 at 63, y 149 at 64.
python3 - "$messages" <<'PYEOF' || fail "the click did not play the centre first"
import sys
first = sys.argv[1].split("\n")[:2]
wheel = first[0].split()
assert wheel[0] == "e0" and first[1] in ("b0 01 40", "b0 01 3f"), first
pixel = (int(wheel[1], 16) | int(wheel[2], 16) << 7) / 16383 * 400
assert abs(pixel - 200) <= 2, pixel
PYEOF
case $mode in
native)
    # Held: the pointer stopped at the pad's right edge and came back 100 from there.
    grep -qx 'e0 7f 7f' <<<"$messages" || fail "the pointer was not held at the right edge"
    grep -qx 'e0 7f 5f' <<<"$messages" || fail "no pitch wheel for x 0.75 after coming back"
    grep -qx 'b0 01 5f' <<<"$messages" || fail "no controller 1 for y 0.75"
    ;;
xwayland)
    # Held by the grab: the point stopped at the pad's right edge, and the pointer never left.
    grep -qx 'e0 7f 7f' <<<"$messages" || fail "the pointer was not held at the right edge"
    grep -qx 'b0 01 5f' <<<"$messages" || fail "no controller 1 for y 0.75"
    ;;
*-unheld)
    # Got away: nothing at the right edge and no jump on coming back: from the centre the point
    # only steps left (by 100 or 150, as the first move back is the one the compositor's entry
    # makes or the next), at y 0.5.
    ! grep -qx 'e0 7f 7f' <<<"$messages" || fail "a jump to the right edge"
    python3 - "$messages" <<'PYEOF' || fail "a jump on coming back, or no step after it"
import sys
pitch = [int(m.split()[1], 16) | int(m.split()[2], 16) << 7
         for m in sys.argv[1].split("\n") if m.startswith("e0 ")]
pixels = [round(p / 16383 * 400) for p in pitch]
assert all(p <= 202 for p in pixels), pixels
assert any(45 <= p <= 105 for p in pixels), pixels
assert not any(m.startswith("b0 01") and m not in ("b0 01 40", "b0 01 3f", "b0 01 00")
               for m in sys.argv[1].split("\n")), "y moved"
PYEOF
    ;;
esac
left_at_rest <<<"$messages" || fail "controller 1 or the pitch wheel not reset at shut-down"
echo PASS
