# shellcheck shell=bash
# Private servers for the end-to-end tests and the scripts: a JACK server on its dummy driver and
# an X server (Xvfb), started by the halumo_servers command, which starts them as the C++ tests
# do (tests/support/JackServer.cpp and Xvfb.cpp). Source it; what it starts is kept in
# halumo_started and ended, last started first, by halumo_stop_started (the caller sets the
# trap). halumo_server_pid is the last started server's own process id, to stall or kill it.
#
# HALUMO_SERVERS names the command (the tests set it); without it the one of build/ is brought up
# to date, or one is built on its own into build-servers/.
#
# HALUMO_JACK_PREFIX (default "halumo") leads the JACK server's name, "<prefix>-<role>"; the
# names are fixed because JACK keeps a machine-wide table of eight server names and reuses an
# entry only for the same name once its server is gone: names that change from run to run would
# use the table up. Give each of two runs at once a prefix of its own.
# HALUMO_XVFB_DISPLAY (a number, or ":number") puts the X server on that display; by default it
# takes the first free one.

halumo_started=()
halumo_server_pid=

# Adds a process to those halumo_stop_started ends; clients go before the servers they use.
halumo_started_add() { halumo_started+=("$1"); }

# Ends one process: SIGINT first (jack_midi_dump closes its client only on that, and a
# synchronous jackd waits for a client that vanished), SIGTERM after 5 s, SIGKILL after 10 s.
halumo_stop() { # halumo_stop PID
    local pid=$1 signal i p kept=()
    for signal in INT TERM KILL; do
        kill -"$signal" "$pid" 2>/dev/null || break
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break 2
            sleep 0.1
        done
    done
    wait "$pid" 2>/dev/null || true
    for p in "${halumo_started[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
    halumo_started=("${kept[@]}")
}

halumo_stop_started() {
    local i
    for ((i = ${#halumo_started[@]} - 1; i >= 0; i--)); do
        halumo_stop "${halumo_started[i]}"
    done
}

# Prints the path of the halumo_servers command, building it when needed.
halumo_servers_command() {
    if [ -n "${HALUMO_SERVERS:-}" ]; then
        echo "$HALUMO_SERVERS"
        return 0
    fi
    local root dir
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    for dir in "$root/build" "$root/build-servers"; do
        if [ -f "$dir/CMakeCache.txt" ] &&
            cmake --build "$dir" --target halumo_servers >/dev/null 2>&1; then
            echo "$dir/tests/support/halumo_servers"
            return 0
        fi
    done
    dir=$root/build-servers
    if cmake -S "$root" -B "$dir" -G Ninja -DBUILD_TESTING=OFF -DHALUMO_BENCH=OFF \
        -DHALUMO_SERVERS=ON >"$dir.log" 2>&1 &&
        cmake --build "$dir" --target halumo_servers >>"$dir.log" 2>&1; then
        rm -f "$dir.log"
        echo "$dir/tests/support/halumo_servers"
        return 0
    fi
    echo "halumo_servers could not be built: $(cat "$dir.log")" >&2
    return 1
}

# Starts halumo_servers KIND ARGUMENT, its messages and the server's output in LOG, and waits
# until the server takes clients. Sets halumo_server_reply (its name or display) and
# halumo_server_pid.
halumo_start_server() { # halumo_start_server KIND ARGUMENT LOG
    local command fifo line=''
    command=$(halumo_servers_command) || return 1
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    "$command" "$1" "$2" >"$fifo" 2>"$3" &
    halumo_started_add $!
    # Xvfb may take three starts of up to 18 s each.
    read -r -t 90 line <"$fifo" || true
    rm -f "$fifo"
    halumo_server_reply=${line% *}
    # shellcheck disable=SC2034 # for the caller
    halumo_server_pid=${line##* }
    [ -n "$line" ]
}

halumo_jack_name() { echo "${HALUMO_JACK_PREFIX:-halumo}-$1"; } # halumo_jack_name ROLE

# Starts a JACK server under "<prefix>-ROLE", its output in LOG, and waits until it takes
# clients. Exports JACK_DEFAULT_SERVER (clients find it) and JACK_NO_START_SERVER (none starts
# another).
halumo_start_jack() { # halumo_start_jack ROLE LOG
    local log=$2
    if ! halumo_start_server jack "$1" "$log"; then
        echo "JACK server $(halumo_jack_name "$1") did not start: $(cat "$log")" >&2
        return 1
    fi
    export JACK_DEFAULT_SERVER=$halumo_server_reply JACK_NO_START_SERVER=1
}

# Starts Xvfb with a screen of SIZE (1024x768x24), its output in LOG, and exports DISPLAY once a
# client can connect.
halumo_start_xvfb() { # halumo_start_xvfb SIZE LOG
    local log=$2
    if ! halumo_start_server xvfb "$1" "$log"; then
        echo "Xvfb did not start or takes no clients: $(cat "$log")" >&2
        return 1
    fi
    export DISPLAY=$halumo_server_reply
}
