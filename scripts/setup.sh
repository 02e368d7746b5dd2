#!/usr/bin/env bash
# Installs every Debian package that the build and the tests use. Quick when all
# are present: dpkg is asked first and apt runs only for what is missing.
set -euo pipefail

build_packages=(cmake ninja-build g++ make pkg-config zip nlohmann-json3-dev)
# The packages users install: the Windows installer (NSIS) and the Debian package,
# whose library dependencies dpkg-shlibdeps finds.
package_packages=(nsis dpkg-dev)
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64)
test_packages=(googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev)
# A private audio server with virtual LZ-3 sources for the device tests.
audio_test_packages=(pulseaudio pulseaudio-utils)
# The official VST3 interface headers (inside JUCE's module sources) and DPF's
# utility headers and DGL, used where Debian installs them.
kit_packages=(juce-modules-source-data dpf-source)
# The Windows module runs under Wine in the tests; Ardour's scanner is an independent host.
module_test_packages=(wine64 wine ardour)
# The editor's window (DGL over X11 and OpenGL), and its tests: a virtual X server with
# Mesa's software OpenGL, clicks, screenshots and window look-ups.
editor_packages=(libx11-dev libxext-dev libxrandr-dev libxcursor-dev libgl-dev
    xvfb libgl1-mesa-dri xdotool imagemagick x11-utils)
# The end-to-end tests also run the Linux module on PipeWire's PulseAudio server, with
# its own session manager, inside a private session bus, with a virtual LZ-3 of the
# tests' own that the graph clocks (a PipeWire client).
pipewire_test_packages=(pipewire pipewire-pulse wireplumber dbus dbus-bin libpipewire-0.3-dev)
# Real-time scheduling granted to an ordinary user through rtkit, as on a desktop: the
# system bus, polkit and rtkit's daemon (tests/rtkit). The plug-in itself only loads
# libdbus at run time.
rtkit_test_packages=(rtkit dbus-daemon polkitd libdbus-1-3)
# miniaudio is not in bookworm; it comes from trixie, pinned low (see add_trixie).
trixie_packages=(libminiaudio-dev)

missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
    done
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
apt_update() {
    [ "$apt_updated" -eq 1 ] && return
    # apt-file's Contents indexes for trixie fail to download; they are not needed.
    as_root apt-get update -o Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false \
        -o DPkg::Lock::Timeout=900
    apt_updated=1
}

apt_install() {
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y --no-install-recommends \
        -o DPkg::Lock::Timeout=900 "$@"
}

# Adds trixie as a second suite, taken from the machine's own Debian source entry
# with only the suite changed, and pins it at 100 so that nothing is upgraded from it
# unless asked for by name.
add_trixie() {
    local own=/etc/apt/sources.list.d/debian.sources
    local ours=/etc/apt/sources.list.d/lz3input-trixie.sources
    local pin=/etc/apt/preferences.d/lz3input-trixie
    if [ ! -f "$ours" ]; then
        [ -f "$own" ] || { echo "setup: $own not found; cannot add trixie" >&2; exit 1; }
        # First stanza only (the main archive); the security archive has other suite names.
        awk 'BEGIN{RS=""; ORS="\n\n"} NR==1' "$own" \
            | sed -E 's/^Suites:.*/Suites: trixie/' | as_root tee "$ours" >/dev/null
        apt_updated=0
    fi
    if [ ! -f "$pin" ]; then
        printf 'Package: *\nPin: release n=trixie\nPin-Priority: 100\n' | as_root tee "$pin" >/dev/null
    fi
}

need=$(missing "${build_packages[@]}" "${package_packages[@]}" "${windows_packages[@]}" "${test_packages[@]}" "${audio_test_packages[@]}" \
    "${kit_packages[@]}" "${module_test_packages[@]}" "${editor_packages[@]}" \
    "${pipewire_test_packages[@]}" "${rtkit_test_packages[@]}")
need_trixie=$(missing "${trixie_packages[@]}")

if [ -n "$need" ]; then
    apt_update
    # shellcheck disable=SC2086
    apt_install $need
fi
if [ -n "$need_trixie" ]; then
    add_trixie
    apt_updated=0
    apt_update
    # shellcheck disable=SC2086
    apt_install $(printf '%s/trixie ' $need_trixie)
fi
