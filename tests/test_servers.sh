#!/usr/bin/env bash
# The private servers of the scripts (support/servers.sh over halumo_servers): a JACK server and
# an X server take clients once started; stopping the command stops its server; a server that
# ends by itself ends the command with status 1; a command killed outright takes its server
# with it; a wrong command line gives status 2.
set -euo pipefail
work=$(mktemp -d)
# shellcheck source=support/servers.sh
source "$(dirname "$0")/support/servers.sh"
cleanup() {
    halumo_stop_started
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
gone_within() { # gone_within SECONDS PID
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        kill -0 "$2" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}
command=$(halumo_servers_command)

status=0
"$command" jack >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "a wrong command line: status $status, expected 2"

halumo_start_jack servers "$work/jack.log" || fail "no JACK server"
[ "$JACK_DEFAULT_SERVER" = "$(halumo_jack_name servers)" ] || fail "JACK server $JACK_DEFAULT_SERVER"
jack_launcher=${halumo_started[-1]}
jack_pid=$halumo_server_pid
jack_lsp >/dev/null 2>&1 || fail "the JACK server takes no client"

halumo_start_xvfb 640x480x24 "$work/xvfb.log" || fail "no X server"
[[ $DISPLAY == :[0-9]* ]] || fail "display $DISPLAY"
x_launcher=${halumo_started[-1]}
x_pid=$halumo_server_pid
xdpyinfo >/dev/null 2>&1 || fail "the X server takes no client"

# Stopped as the scripts stop it: SIGINT to the command, which stops its server and ends with 0.
kill -INT "$x_launcher"
status=0
wait "$x_launcher" || status=$?
[ "$status" -eq 0 ] || fail "the stopped command ended with $status: $(cat "$work/xvfb.log")"
gone_within 1 "$x_pid" || fail "Xvfb outlived its command"

# A server that ends by itself ends the command, which says so.
halumo_start_xvfb 640x480x24 "$work/xvfb2.log" || fail "no second X server"
x_launcher=${halumo_started[-1]}
kill -KILL "$halumo_server_pid"
status=0
wait "$x_launcher" || status=$?
[ "$status" -eq 1 ] || fail "a command whose server ended: status $status, expected 1"
grep -q "ended by itself" "$work/xvfb2.log" || fail "no word of the server's end: $(cat "$work/xvfb2.log")"

# A command killed outright takes its server with it.
kill -KILL "$jack_launcher"
wait "$jack_launcher" 2>/dev/null || true
gone_within 10 "$jack_pid" || fail "jackd outlived its killed command"
echo "servers start, take clients and stop with their command"
