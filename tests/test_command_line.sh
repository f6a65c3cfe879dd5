#!/usr/bin/env bash
# Halumo's command line, run as a user would: --help, --version, options it does not know, and
# a start with no display to open the window on. Also that every HALUMO_* environment variable
# the program reads is explained by --help, the manual page and the README.
set -uo pipefail

HALUMO=${HALUMO_BINARY:?path of the halumo binary}
SOURCE=${HALUMO_SOURCE_DIR:?path of the source tree}
VERSION=${HALUMO_VERSION:?the project version}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

failures=0
fail() {
    echo "FAIL  $*"
    failures=$((failures + 1))
}

# A display number with no X server behind it.
for free_display in $(seq 200 260); do
    [ -e "/tmp/.X11-unix/X$free_display" ] || [ -e "/tmp/.X$free_display-lock" ] || break
done

# run NAME STATUS STDOUT_LINES STDERR_LINES PATTERN ENV... -- ARGS...
# Runs halumo with only the given environment (and PATH, HOME, a private XDG_RUNTIME_DIR, and the
# UTF-8 locale of a desktop: in the "C" locale Qt 6.8 adds its notice on stderr), for at most 3 s; checks the exit status (124: still running then), the number of lines on each stream
# ("-" for any) and that the output matches the extended regular expression PATTERN ("-": any).
run() {
    local name=$1 status=$2 out_lines=$3 err_lines=$4 pattern=$5 got=0
    shift 5
    local env=()
    while [ "$1" != -- ]; do
        env+=("$1")
        shift
    done
    shift
    env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 "${env[@]}" \
        timeout -k 2 3 "$HALUMO" "$@" >"$work/out" 2>"$work/err" || got=$?
    local ok=true
    [ "$got" -eq "$status" ] || { fail "$name: exit status $got, expected $status"; ok=false; }
    if [ "$out_lines" != - ] && [ "$(wc -l <"$work/out")" -ne "$out_lines" ]; then
        fail "$name: $(wc -l <"$work/out") lines on stdout, expected $out_lines"
        ok=false
    fi
    if [ "$err_lines" != - ] && [ "$(wc -l <"$work/err")" -ne "$err_lines" ]; then
        fail "$name: $(wc -l <"$work/err") lines on stderr, expected $err_lines"
        ok=false
    fi
    if [ "$pattern" != - ] && ! cat "$work/out" "$work/err" | grep -Eq -- "$pattern"; then
        fail "$name: no output matching /$pattern/"
        ok=false
    fi
    if grep -q "Reinstalling\|Aborted\|core dumped" "$work/err"; then
        fail "$name: Qt's abort text"
        ok=false
    fi
    if $ok; then
        echo "ok    $name"
    else
        sed 's/^/      out: /' "$work/out" | head -n 20
        sed 's/^/      err: /' "$work/err" | head -n 20
    fi
}

#   name                           status out err pattern                                  env -- args
run "--help"                       0 - 0 '^Usage: halumo '                                 -- --help
run "-h"                           0 - 0 '^Usage: halumo '                                 -- -h
run "--version"                    0 1 0 "^halumo $VERSION\$"                              -- --version
run "unknown long option"          2 0 1 "^halumo: unknown option '--frobnicate'"          -- --frobnicate
run "unknown short option"         2 0 1 "^halumo: unknown option '-x'"                    -- -x
run "unknown option after --help"  0 - 0 '^Usage: halumo '                                 -- --help -x
run "a second argument"            2 0 1 "^halumo: unexpected argument 'extra'"            -- a extra
run "no display"                   1 0 1 'DISPLAY.*WAYLAND_DISPLAY'                        -- 
run "X server not there"           1 0 1 "DISPLAY=:$free_display.*WAYLAND_DISPLAY" \
    DISPLAY=":$free_display"                                                                --
run "Wayland server not there"     1 0 1 'DISPLAY is not set.*WAYLAND_DISPLAY=halumo-none' \
    WAYLAND_DISPLAY=halumo-none                                                             --
run "xcb chosen, no DISPLAY"       1 0 1 'DISPLAY.*WAYLAND_DISPLAY' QT_QPA_PLATFORM=xcb    --
run "offscreen needs no display"   124 0 - -  QT_QPA_PLATFORM=offscreen                    --
# A set-up that is no file: refused at once with a message (the window then opens), never a hang.
mkfifo "$work/pipe.halumo"
run "a FIFO as the set-up"         124 0 - 'pipe.halumo" cannot be opened: it is a FIFO, not a file' \
    QT_QPA_PLATFORM=offscreen                                                               -- "$work/pipe.halumo"
run "a device as the set-up"       124 0 - 'it is a device, not a file' \
    QT_QPA_PLATFORM=offscreen                                                               -- /dev/zero
# A set-up whose name is not UTF-8 (Latin-1 "café") opens: the window runs, nothing on stderr.
latin1=$(printf '%s/caf\351.halumo' "$work")
printf '[X]\nChannel=5\n' >"$latin1"
run "a set-up named in Latin-1"    124 0 0 - QT_QPA_PLATFORM=offscreen                     -- "$latin1"
run "stdin on a pipe as the set-up" 124 0 - 'it is a FIFO, not a file' \
    QT_QPA_PLATFORM=offscreen                                                               -- /dev/stdin < <(sleep 5)

# Every HALUMO_* variable the program reads (the tests' own are read under tests/ and bench/).
env -i "$HALUMO" --help >"$work/help"
variables=$(cd "$SOURCE" && grep -rhoE '(getenv|qgetenv|qEnvironmentVariable[A-Za-z]*)\("HALUMO_[A-Z_]+"' \
    app pad midi view platform | grep -oE 'HALUMO_[A-Z_]+' | sort -u)
[ -n "$variables" ] || fail "no HALUMO_* variable found in the sources"
for variable in $variables; do
    for place in "$work/help:--help" "$SOURCE/docs/halumo.1:the manual page" \
        "$SOURCE/README.md:the README"; do
        if grep -qwF "$variable" "${place%%:*}"; then
            echo "ok    $variable is in ${place#*:}"
        else
            fail "$variable is not in ${place#*:}"
        fi
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "All checks passed"
