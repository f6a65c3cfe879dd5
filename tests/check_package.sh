#!/usr/bin/env bash
# Checks Halumo's Debian package: lintian, its control fields and file list, the files it unpacks
# into a temporary folder (desktop entry, AppStream metadata, manual page, changelog, icons,
# licence, libraries found), the versions they name, and short headless runs of the unpacked
# program. Nothing outside the temporary folder is touched, except with --install (as root):
# then the package is really installed with apt-get, started, and removed again.
#
# Usage: tests/check_package.sh [--install] [path/to/halumo_VERSION_ARCH.deb]
# Without a path, scripts/package.sh builds the package first (the program alone, with
# BUILD_TESTING and HALUMO_BENCH off). Needs the tools that scripts/install-deps.sh --test
# installs. Exit status 0 when every check passes, 1 when one fails, 2 when it cannot check.
set -euo pipefail

readonly RunSeconds=2
readonly TimedOut=124 # timeout's status when the program was still running

install=false
deb=
for arg in "$@"; do
    case $arg in
    --install) install=true ;;
    -h | --help)
        sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    -*)
        echo "unknown option: $arg" >&2
        exit 2
        ;;
    *) deb=$arg ;;
    esac
done

for tool in dpkg-deb:dpkg file:file desktop-file-validate:desktop-file-utils ldd:libc-bin \
    timeout:coreutils lintian:lintian appstreamcli:appstream zcat:gzip; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "${tool%%:*} is missing: install the package ${tool##*:}" >&2
        exit 2
    fi
done
if $install && [ "$(id -u)" -ne 0 ]; then
    echo "--install needs root: it installs and removes the package with apt-get" >&2
    exit 2
fi

built_here=false
if [ -z "$deb" ]; then
    deb=$("$(dirname "$0")/../scripts/package.sh" | tail -n 1)
    built_here=true
fi
if [ ! -f "$deb" ]; then
    echo "no package at $deb" >&2
    exit 2
fi
deb=$(realpath "$deb")

work=$(mktemp -d)
installed=false
# shellcheck source=support/servers.sh
source "$(dirname "$0")/support/servers.sh" # what it starts is ended on exit
cleanup() {
    halumo_stop_started
    if $installed; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q halumo >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok    $*"; }
fail() {
    echo "FAIL  $*"
    failures=$((failures + 1))
}
check() { # check WHAT COMMAND...: passes when the command succeeds
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then pass "$what"; else fail "$what"; fi
}
same() { # same WHAT ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then pass "$1: $2"; else fail "$1: '$2', expected '$3'"; fi
}
none() { # none WHAT LIST: passes when the list is empty
    if [ -z "$2" ]; then pass "no $1"; else fail "$1: $(tr '\n' ' ' <<<"$2")"; fi
}
like() { # like WHAT ACTUAL PATTERN: passes when ACTUAL matches the glob PATTERN
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    if [[ $2 == $3 ]]; then pass "$1"; else fail "$1: '$2'"; fi
}

# Runs a program headless for RunSeconds; it passes if it is still running then and ends on the
# SIGTERM that timeout sends (the window closes like its close button).
check_runs() { # check_runs "what" program
    local what=$1 program=$2 log=$work/run.log status=0
    mkdir -p "$work/runtime"
    chmod 700 "$work/runtime"
    (cd "$work" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime \
        timeout --kill-after=5 "$RunSeconds" "$program") >"$log" 2>&1 || status=$?
    if [ "$status" -eq "$TimedOut" ]; then
        pass "$what keeps running for ${RunSeconds} s and ends on SIGTERM"
    else
        fail "$what: exit status $status, expected $TimedOut (still running after ${RunSeconds} s)"
        sed 's/^/      /' "$log"
    fi
}

# Starts a program on a private X server (Xvfb) and checks its main window's WM_CLASS, which the
# desktop entry's StartupWMClass must name, and that the window carries an icon. Skipped where
# Xvfb or xprop are missing (packages xvfb, x11-utils).
check_window() { # check_window program wm_class
    # DISPLAY is this function's own: it names the private server only while that runs.
    local program=$1 wm_class=$2 xvfb halumo window='' status=0 DISPLAY
    if ! command -v Xvfb >/dev/null || ! command -v xprop >/dev/null ||
        ! command -v xwininfo >/dev/null; then
        echo "skip  window class and icon: Xvfb, xprop or xwininfo missing"
        return
    fi
    if ! halumo_start_xvfb 1024x768x24 "$work/xvfb.log"; then
        fail "Xvfb did not start"
        return
    fi
    xvfb=${halumo_started[-1]}
    (cd "$work" && XDG_RUNTIME_DIR=$work/runtime exec "$program") \
        >"$work/window.log" 2>&1 &
    halumo=$!
    halumo_started_add "$halumo"
    for _ in $(seq 100); do
        window=$(xwininfo -root -tree 2>/dev/null |
            awk -v class="(\"$wm_class\" \"Halumo\")" 'index($0, class) {print $1; exit}')
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -n "$window" ]; then
        pass "the window's WM_CLASS is \"$wm_class\", \"Halumo\""
        like "the window carries an icon" \
            "$(xprop -id "$window" _NET_WM_ICON | head -n 1)" "*Icon (*"
    else
        fail "no window with WM_CLASS \"$wm_class\", \"Halumo\" appeared"
        sed 's/^/      /' "$work/window.log"
    fi
    kill "$halumo" 2>/dev/null || true
    wait "$halumo" 2>/dev/null || status=$?
    if [ "$status" -eq 0 ]; then
        pass "halumo ends with status 0 on SIGTERM"
    else
        fail "halumo ends with status $status on SIGTERM"
        sed 's/^/      /' "$work/window.log"
    fi
    halumo_stop "$halumo" # forgets it: it has ended
    halumo_stop "$xvfb"
}

# Names in a Depends field, without versions and alternatives' bars.
depends_names() { tr ',|' '\n' | sed 's/(.*)//; s/\[.*\]//; s/ //g' | sed '/^$/d'; }

echo "Package $deb"
if $built_here; then
    # The program builds alone: none of the tests' or the benches' tool chain is needed.
    cache=$(dirname "$deb")/CMakeCache.txt
    check "the package's build has BUILD_TESTING off" grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache"
    check "the package's build has HALUMO_BENCH off" grep -qx 'HALUMO_BENCH:BOOL=OFF' "$cache"
fi

# ---- Debian's own checks ----
# Every tag, informational ones too, is listed; an error or a warning fails.
if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1; then
    pass "lintian: no error or warning"
else
    fail "lintian"
fi
sed 's/^/      /' "$work/lintian.log"

# ---- Control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
check "dpkg-deb -I reads the package" dpkg-deb -I "$deb"
same Package "$(field Package)" halumo
same Section "$(field Section)" sound
arch=$(dpkg --print-architecture)
same Architecture "$(field Architecture)" "$arch"
same "file name" "$(basename "$deb")" "halumo_$(field Version)_${arch}.deb"
like "Maintainer is 'Name <email>'" "$(field Maintainer)" "?* <?*@?*>"
description=$(field Description)
like "Description has a summary and a longer text" "$description" "?*"$'\n'" ?*"
depends=$(field Depends | depends_names)
for name in libqt6widgets6 libasound2 libjack-jackd2-0 libevdev2 libxcb1 qt6-qpa-plugins libqt6svg6; do
    check "Depends names $name" grep -qx "$name" <<<"$depends"
done

# ---- File list ----
listing=$(dpkg-deb -c "$deb")
expected=(
    ./usr/bin/halumo
    ./usr/share/applications/halumo.desktop
    ./usr/share/mime/packages/halumo.xml
    ./usr/share/icons/hicolor/scalable/apps/halumo.svg
    ./usr/share/icons/hicolor/48x48/apps/halumo.png
    ./usr/share/icons/hicolor/256x256/apps/halumo.png
    ./usr/share/doc/halumo/copyright
    ./usr/share/doc/halumo/changelog.gz
    ./usr/share/doc/halumo/README.md
    ./usr/share/doc/halumo/docs/screenshot.png
    ./usr/share/doc/halumo/docs/STYLE.md
    ./usr/share/man/man1/halumo.1.gz
    ./usr/share/metainfo/org.example.halumo.metainfo.xml
    ./lib/udev/rules.d/70-halumo-touchpad.rules
)
paths=$(awk '{print $6}' <<<"$listing")
for path in "${expected[@]}"; do
    check "contains ${path#.}" grep -qx "$path" <<<"$paths"
done
outside=$(grep -v -e '^\./$' -e '^\./usr/$' -e '^\./usr/\(bin\|share\)/' \
    -e '^\./lib/$' -e '^\./lib/udev/$' -e '^\./lib/udev/rules\.d/' <<<"$paths" || true)
none "files outside /usr/bin, /usr/share and /lib/udev/rules.d" "$outside"
none "files not owned by root/root" "$(awk '$2 != "root/root"' <<<"$listing")"
same "mode of /usr/bin/halumo" "$(awk '$6 == "./usr/bin/halumo" {print $1}' <<<"$listing")" \
    -rwxr-xr-x

# ---- Unpacked into a throwaway root ----
root=$work/root
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/halumo
info=$(file -b "$binary")
like "halumo is an ELF executable" "$info" "ELF*executable*"
like "halumo is stripped" "$info" "*, stripped*"
missing_libraries=$(ldd "$binary" | grep 'not found' || true)
none "libraries of halumo missing on this machine" "$missing_libraries"
icons=$root/usr/share/icons/hicolor
for size in 48 256; do
    png=$icons/${size}x${size}/apps/halumo.png
    like "icon ${size}x${size} is a PNG of that size" "$(file -b "$png")" \
        "PNG image data, $size x $size,*"
done
like "scalable icon is an SVG" "$(file -b "$icons/scalable/apps/halumo.svg")" "*SVG*"
copyright=$root/usr/share/doc/halumo/copyright
check "copyright is in Debian's machine-readable format" grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "copyright holds the MIT (Expat) licence" grep -qx 'License: Expat' "$copyright"
check "copyright holds the licence's text" grep -q '^ Permission is hereby granted' "$copyright"
check "copyright names the holder" grep -qx 'Copyright: 2026 The Halumo developers' "$copyright"

# ---- The touchpad's udev rule ----
# It gives the user at the seat (uaccess) touchpads only, and comes before 73-seat-late.rules,
# which turns the tag into the user's access.
rule=$root/lib/udev/rules.d/70-halumo-touchpad.rules
rules=$(grep -v -e '^#' -e '^$' "$rule")
same "udev rules that tag a device" "$(grep -c 'TAG+=' <<<"$rules")" 1
check "the udev rule tags touchpads only, for the user at the seat" grep -qx \
    'SUBSYSTEM=="input", KERNEL=="event\*", ENV{ID_INPUT_TOUCHPAD}=="1", TAG+="uaccess"' \
    <<<"$rules"
check "the udev rule skips removals" grep -qx 'ACTION=="remove", GOTO="halumo_touchpad_end"' <<<"$rules"
check "the udev rule sets no group or mode" bash -c '! grep -q -e "GROUP=" -e "MODE=" "$1"' _ "$rule"
number=$(basename "$rule" | cut -d- -f1)
check "the udev rule ($number) runs before 73-seat-late.rules" test "$number" -lt 73
same "mode of the udev rule" \
    "$(awk '$6 == "./lib/udev/rules.d/70-halumo-touchpad.rules" {print $1}' <<<"$listing")" -rw-r--r--

postinst=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst 2>/dev/null || true)
like "postinst has udev tag the input devices there already" "$postinst" \
    "*udevadm trigger --subsystem-match=input --action=change*"
# Removed, the rule's access must end too: udev looks at the devices again without it.
postrm=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postrm 2>/dev/null || true)
like "postrm has udev look at the input devices again on removal" "$postrm" \
    "*\"\$1\" = remove*udevadm trigger --subsystem-match=input --action=change*"

# ---- The installed README's links ----
# Every file the README links by a relative path is in the package beside it.
readme_dir=$root/usr/share/doc/halumo
linked=$(grep -o '](\([^)#:]*\))' "$readme_dir/README.md" | sed 's/^](//; s/)$//' | sort -u)
unshipped=$(while read -r path; do
    [ -z "$path" ] || [ -e "$readme_dir/$path" ] || echo "$path"
done <<<"$linked")
none "files the installed README links that the package lacks" "$unshipped"

# ---- One version everywhere ----
version=$(field Version)
doc=$root/usr/share/doc/halumo
same "changelog's latest version" "$(zcat "$doc/changelog.gz" | sed -n '1s/^halumo (\([^)]*\)).*/\1/p')" \
    "$version"
metainfo=$root/usr/share/metainfo/org.example.halumo.metainfo.xml
same "metainfo's latest release" \
    "$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)" "$version"
like "manual page names the version" "$(zcat "$root/usr/share/man/man1/halumo.1.gz" | grep '^\.TH')" \
    "*\"Halumo $version\"*"
if [ -z "$(ldd "$binary" | grep 'not found' || true)" ]; then
    same "halumo --version" "$("$binary" --version 2>&1)" "halumo $version"
    like "halumo --help" "$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --help 2>&1)" "Usage: halumo *"
fi

# ---- AppStream: software centres list Halumo ----
# validate-tree also checks that the launchable names the desktop entry and that its icon is
# there. No network: the homepage and screenshot URLs are not fetched.
if appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1; then
    pass "appstreamcli validate-tree accepts the unpacked package"
else
    fail "appstreamcli validate-tree"
fi
sed 's/^/      /' "$work/appstream.log"
check "appstreamcli validate accepts the metainfo file" appstreamcli validate --no-net "$metainfo"
same "metainfo's launchable" \
    "$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")" halumo.desktop
like "metainfo's screenshot is the window, by URL" \
    "$(sed -n 's:.*<image>\(.*\)</image>.*:\1:p' "$metainfo")" "https://*/docs/screenshot.png"

desktop=$root/usr/share/applications/halumo.desktop
if output=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$output" ]; then
    pass "desktop-file-validate accepts halumo.desktop"
else
    fail "desktop-file-validate: $output"
fi
entry() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
exec_program=$(entry Exec | awk '{print $1}')
check "Exec=$(entry Exec) is the installed program" test -x "$root/usr/bin/$exec_program"
same "sizes of Icon=$(entry Icon) in the hicolor theme" \
    "$(find "$icons" -path "*/apps/$(entry Icon).*" | wc -l)" 3
same Terminal "$(entry Terminal)" false
for category in AudioVideo Audio Midi; do
    like "Categories has $category" ";$(entry Categories)" "*;$category;*"
done
# Qt's WM_CLASS is the executable's name and the application name: "halumo", "Halumo".
same StartupWMClass "$(entry StartupWMClass)" "$exec_program"
# A file manager opens set-ups with Halumo: the entry takes a file, the MIME type matches them.
same MimeType "$(entry MimeType)" "application/x-halumo-setup;"
like "Exec passes the file" "$(entry Exec)" "* %f"
mime=$root/usr/share/mime/packages/halumo.xml
check "halumo.xml names application/x-halumo-setup" \
    grep -q '<mime-type type="application/x-halumo-setup">' "$mime"
check "halumo.xml matches *.halumo" grep -q '<glob pattern="\*.halumo"/>' "$mime"

if [ -z "$missing_libraries" ]; then
    check_runs "unpacked halumo" "$binary"
    check_window "$binary" "$exec_program"
fi

# ---- Installed on this machine (--install) ----
if $install; then
    if dpkg-query -W -f='${Status}' halumo 2>/dev/null | grep -q 'install ok installed'; then
        fail "halumo is installed already: remove it first, the check removes it at the end"
    else
        shopt -s nullglob
        lists=(/var/lib/apt/lists/*_Packages*)
        shopt -u nullglob
        if [ ${#lists[@]} -eq 0 ]; then
            apt-get update -q >/dev/null
        fi
        installed=true
        if DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "$deb" >"$work/apt.log" 2>&1; then
            pass "apt-get install $(basename "$deb")"
            same "halumo on the PATH" "$(command -v halumo || true)" /usr/bin/halumo
            check "desktop-file-validate accepts the installed entry" \
                desktop-file-validate /usr/share/applications/halumo.desktop
            check_runs "installed halumo" halumo
        else
            fail "apt-get install $(basename "$deb")"
            sed 's/^/      /' "$work/apt.log"
        fi
        if DEBIAN_FRONTEND=noninteractive apt-get purge -y -q halumo >"$work/apt.log" 2>&1 &&
            [ ! -e /usr/bin/halumo ] && [ ! -e /usr/share/applications/halumo.desktop ]; then
            installed=false
            pass "apt-get purge halumo removes its files (its dependencies stay installed)"
        else
            fail "apt-get purge halumo"
            sed 's/^/      /' "$work/apt.log"
        fi
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "All checks passed"
