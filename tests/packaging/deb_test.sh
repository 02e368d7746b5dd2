#!/usr/bin/env bash
# The Debian package as users meet it. Made from TREE with CPack, it must carry the
# expected control fields and exactly this tree's Linux bundle in /usr/lib/vst3 and
# lz3-check in /usr/bin (checked with dpkg-deb), a bundle whose moduleinfo.json and
# snapshots are what its module answers (HARNESS loads it); apt must resolve its
# dependencies on this machine (a simulated install, nothing changes); dpkg installs it
# into a scratch root, where lz3-check, run with the scratch root laid over the system's
# /usr in a mount namespace of its own, finds the bundle in /usr/lib/vst3 by itself;
# and dpkg removes it again without a file left.
#
#   deb_test.sh TREE WORK VERSION HARNESS
set -euo pipefail
source "$(dirname "$0")/package_lib.sh"
tree=$(cd "$1" && pwd)
work=$2 version=$3 harness=$4
rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)

(cd "$tree" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { echo "FAIL cpack; its log:"; cat "$work/cpack.log"; exit 1; }
deb=$tree/packages/lz3input_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL no package $deb"; exit 1; }

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
check "Package" "$(field Package)" lz3input
check "Version" "$(field Version)" "$version"
check "Architecture" "$(field Architecture)" amd64
check "Section" "$(field Section)" sound
check "Maintainer" "$(field Maintainer)" Vantrel
check "Description's summary" "$(field Description | head -n 1)" "VST3 plug-in that brings the Orbask Selvora LZ-3's audio into a host"
depends=$(field Depends)
check "Depends names the PulseAudio client library" "$(tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -x 'libpulse0' || true)" libpulse0
check "Depends names the C++ library, found by dpkg-shlibdeps" "$(grep -o 'libstdc++6' <<<"$depends" || true)" 'libstdc++6'

# Contents: the tree's bundle, lz3-check and the copyright, owned by root, and nothing else.
expected=$( (cd "$tree/bundle" && find LZ3Input.vst3 -type f | sed 's|^|./usr/lib/vst3/|'
    echo ./usr/bin/lz3-check
    echo ./usr/share/doc/lz3input/copyright) | sort)
listing=$(dpkg-deb --contents "$deb")
check "files in the package" "$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)" "$expected"
check "owners other than root/root" "$(awk '$2 != "root/root"' <<<"$listing")" ""
check "mode of lz3-check" "$(awk '$6 == "./usr/bin/lz3-check" {print $1}' <<<"$listing")" -rwxr-xr-x
check "modes of the other files" "$(awk '$1 !~ /^d/ && $6 != "./usr/bin/lz3-check" && $1 != "-rw-r--r--"' <<<"$listing")" ""
dpkg-deb --extract "$deb" "$work/extracted"
check "the bundle is the tree's, byte for byte" \
    "$(diff -r "$tree/bundle/LZ3Input.vst3" "$work/extracted/usr/lib/vst3/LZ3Input.vst3" && echo same)" same
check_bundle_info "the package's bundle" "$work/extracted/usr/lib/vst3/LZ3Input.vst3" "$harness"

# apt resolves the dependencies against this machine's packages (a simulation: no lock taken, nothing installed).
apt=$(apt-get install --simulate -o Debug::NoLocking=1 "$deb" 2>&1) || true
if grep -q '^Conf lz3input' <<<"$apt" || grep -q 'lz3input is already the newest version' <<<"$apt"; then
    echo "PASS apt install ./$(basename "$deb") would install it"
else
    echo "FAIL apt install ./$(basename "$deb") would not install it:"
    echo "$apt"
    failed=1
fi

# Install into a scratch root whose package database is empty; apt has checked the
# dependencies above, against the real system.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg="dpkg --root=$root --log=$work/dpkg.log --force-depends"
if $dpkg --install "$deb" >"$work/install.log" 2>&1; then
    echo "PASS dpkg --install"
else
    echo "FAIL dpkg --install:"; cat "$work/install.log"; failed=1
fi
check "status after installing" "$(dpkg-query --root="$root" -W -f='${Status}' lz3input 2>&1)" "install ok installed"

# lz3-check as installed, with the scratch root's /usr over the system's: it finds the
# bundle in /usr/lib/vst3 by itself (HOME is empty, so ~/.vst3 holds nothing).
in_root() {
    HOME=$work/home PULSE_SERVER=unix:$work/no-server unshare --mount --propagation private \
        sh -c 'mount -t overlay overlay -o "lowerdir=$0/usr:/usr" /usr && exec "$@"' "$root" "$@"
}
list=$(in_root /usr/bin/lz3-check --list 2>"$work/list.err") || true
check "lz3-check --list from /usr/bin: module" "$(grep '^module: ' <<<"$list" || cat "$work/list.err")" \
    "module: /usr/lib/vst3/LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so"
check "lz3-check --list from /usr/bin: a status" "$(grep -c '^status: .' <<<"$list" || true)" 1
check "lz3-check --version" "$(in_root /usr/bin/lz3-check --version)" "lz3-check $version"

# Removed (and purged), nothing of it is left.
$dpkg --purge lz3input >"$work/remove.log" 2>&1 || { echo "FAIL dpkg --purge:"; cat "$work/remove.log"; failed=1; }
check "files left after removing" "$(find "$root/usr" -mindepth 1 2>/dev/null)" ""
check "status after removing" "$(dpkg-query --root="$root" -W -f='${Status}' lz3input 2>/dev/null || echo none)" none

exit "$failed"
