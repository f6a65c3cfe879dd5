#!/usr/bin/env bash
# Builds Halumo (Release) and its Debian package into build-package/ (or the folder given as
# $BUILD_DIR); prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test
build_dir=${BUILD_DIR:-build-package}
# Debian's hardening flags, as debhelper gives them to the distribution's packages: fortified
# functions, stack protector, relocations read-only and bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DBUILD_TESTING=OFF -DHALUMO_BENCH=OFF -DHALUMO_SANITIZE=OFF \
    -DHALUMO_UDEV_RULES_DIR=/lib/udev/rules.d "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
rm -f "$build_dir"/halumo_*.deb
if ! (cd "$build_dir" && cpack -G DEB) >"$build_dir/cpack.log" 2>&1; then
    cat "$build_dir/cpack.log" >&2
    exit 1
fi
deb=$(ls "$build_dir"/halumo_*.deb)
realpath "$deb"
