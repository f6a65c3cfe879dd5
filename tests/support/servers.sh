# shellcheck shell=bash
# Private servers for the end-to-end tests and the scripts: a JACK server on its dummy driver and
# an X server (Xvfb), started the one way that tests/support/JackServer.cpp and Xvfb.cpp start
# them too. Source it; what it starts is kept in halumo_started and ended, last started first,
# by halumo_stop_started (the caller sets the trap).
#
# HALUMO_JACK_PREFIX (default "halumo") leads the JACK server's name, "<prefix>-<role>"; the
# names are fixed because JACK keeps a machine-wide table of eight server names and reuses an
# entry only for the same name once its server is gone: names that change from run to run would
# use the table up. Give each of two runs at once a prefix of its own.
# HALUMO_XVFB_DISPLAY (a number, or ":number") puts the X server on that display; by default it
# takes the first free one.

halumo_started=()

# The arguments after "jackd -n NAME": -r before -d, no real-time scheduling, which a CI machine
# may not allow. Without it a busy machine makes clients late; -S (synchronous) lets a cycle wait
# for them, up to -t ms, where the default would go on without them and their MIDI would be lost.
halumo_jackd_arguments=(-r -S -t 2000 -d dummy -r 48000 -p 256)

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

halumo_jack_name() { echo "${HALUMO_JACK_PREFIX:-halumo}-$1"; } # halumo_jack_name ROLE

# Starts jackd under "<prefix>-ROLE", its output in LOG, and waits until it takes clients.
# Exports JACK_DEFAULT_SERVER (clients find it) and JACK_NO_START_SERVER (none starts another).
halumo_start_jack() { # halumo_start_jack ROLE LOG
    local name log=$2
    name=$(halumo_jack_name "$1")
    export JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1
    jackd -n "$name" "${halumo_jackd_arguments[@]}" >"$log" 2>&1 &
    halumo_started_add $!
    local waited
    waited=$(jack_wait -s "$name" -w -t 10 2>/dev/null || true)
    if [[ $waited != *available* ]]; then
        echo "JACK server $name did not start: $(cat "$log")" >&2
        return 1
    fi
}

# Starts Xvfb with a screen of SIZE (1024x768x24), its output in LOG, and exports DISPLAY once
# the server takes clients: -displayfd has Xvfb report its display number then. -noreset: by
# default the server resets whenever its last client leaves, and a client whose connection it
# took just before that reset is dropped ("could not connect to display"). Tests start and end
# short-lived clients (xdpyinfo, xdotool) while the program under test connects.
halumo_start_xvfb() { # halumo_start_xvfb SIZE LOG
    local size=$1 log=$2 number fifo display=() attempt i pid
    if [ -n "${HALUMO_XVFB_DISPLAY:-}" ]; then display=(":${HALUMO_XVFB_DISPLAY#:}"); fi
    # A display whose socket an earlier server took with it as it went takes no clients though
    # its number was reported: check with a real client, and start again if it does not answer.
    for attempt in 1 2 3; do
        number=''
        fifo=$(mktemp -u)
        mkfifo "$fifo"
        Xvfb "${display[@]}" -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$fifo" >"$log" 2>&1 &
        pid=$!
        halumo_started_add "$pid"
        read -r -t 15 number <"$fifo" || true
        rm -f "$fifo"
        if [ -n "$number" ]; then
            export DISPLAY=":$number"
            for ((i = 0; i < 30; i++)); do
                xdpyinfo >/dev/null 2>&1 && return 0
                sleep 0.1
            done
        fi
        halumo_stop "$pid"
    done
    echo "Xvfb did not start or takes no clients (attempt $attempt): $(cat "$log")" >&2
    return 1
}
