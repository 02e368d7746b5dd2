#!/usr/bin/env bash
# The Windows installer as users meet it, under Wine in a fresh prefix. Made from TREE
# with CPack, it installs silently (/S) this tree's bundle into the 64-bit Common
# Files\VST3 folder and lz3-check.exe into Program Files\LZ3Input, and registers its
# uninstaller in Windows' list of programs; lz3-check.exe run from there finds the
# bundle by itself; the installed bundle's moduleinfo.json and snapshots are what its
# module answers (HARNESS, the Windows host harness, loads it); run over an earlier
# install it replaces it in place; and the uninstaller removes every file and the
# registry entry.
#
#   installer_test.sh TREE WORK VERSION HARNESS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package_lib.sh"
scripts=$here/../../scripts
tree=$(cd "$1" && pwd)
work=$2 version=$3 harness=$4
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix

(cd "$tree" && cpack -G NSIS) >"$work/cpack.log" 2>&1 || { echo "FAIL cpack; its log:"; cat "$work/cpack.log"; exit 1; }
setup=$tree/packages/LZ3Input-$version-win64-setup.exe
[ -f "$setup" ] || { echo "FAIL no installer $setup"; exit 1; }

"$scripts/wine_prefix.sh" "$prefix"
trap '"$scripts/wine_stop.sh" "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" PULSE_SERVER=unix:$work/no-server
unset DISPLAY
wine() { /usr/lib/wine/wine64 "$@"; }
# Waits until every program of the prefix has ended: an uninstaller hands over to a
# copy of itself and returns at once.
settle() { /usr/lib/wine/wineserver -w; }

drive=$prefix/drive_c
common="$drive/Program Files/Common Files"
program="$drive/Program Files/LZ3Input"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LZ3Input'
# Every file of the prefix but the temporary ones, which an uninstaller leaves to Windows.
files() { find "$drive" -path '*/Temp' -prune -o -type f -print | sort; }
value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
same_install() {  # what is installed is the tree's bundle and lz3-check.exe
    diff -r "$tree/bundle/LZ3Input.vst3" "$common/VST3/LZ3Input.vst3" >/dev/null &&
        cmp -s "$tree/bundle/lz3-check.exe" "$program/lz3-check.exe" && [ -f "$program/Uninstall.exe" ] && echo same
}
before=$(files)

wine "$setup" /S || { echo "FAIL the silent install exited with $?"; failed=1; }
settle
check "installed: the tree's bundle in Common Files\\VST3, lz3-check.exe and Uninstall.exe in Program Files\\LZ3Input" \
    "$(same_install)" same
check "DisplayName" "$(value DisplayName)" "Orbask Selvora LZ-3 Input"
check "DisplayVersion" "$(value DisplayVersion)" "$version"
check "Publisher" "$(value Publisher)" Vantrel
check "InstallLocation" "$(value InstallLocation)" 'C:\Program Files\LZ3Input'
check "UninstallString" "$(value UninstallString)" '"C:\Program Files\LZ3Input\Uninstall.exe"'
check_bundle_info "the installed bundle" "$common/VST3/LZ3Input.vst3" wine "$harness"

list=$(wine 'C:\Program Files\LZ3Input\lz3-check.exe' --list 2>"$work/list.err") || true
check "lz3-check.exe --list from Program Files: module" "$(grep '^module: ' <<<"$list" || cat "$work/list.err")" \
    'module: C:\Program Files\Common Files\VST3\LZ3Input.vst3\Contents\x86_64-win\LZ3Input.vst3'
check "lz3-check.exe --list from Program Files: a status" "$(grep -c '^status: .' <<<"$list" || true)" 1
check "lz3-check.exe --version" "$(wine 'C:\Program Files\LZ3Input\lz3-check.exe' --version)" "lz3-check $version"
settle

# An earlier version's install: another version in the list, and a file that this
# version's bundle does not have. Asked for another folder, the installer still
# replaces the install where it is.
wine reg add "$key" /v DisplayVersion /d 0.0.1 /f >/dev/null
touch "$common/VST3/LZ3Input.vst3/Contents/x86_64-win/earlier.txt"
wine "$setup" /S '/D=C:\Elsewhere' || { echo "FAIL the install over an earlier one exited with $?"; failed=1; }
settle
check "over an earlier install: the bundle and the tool as this version has them" "$(same_install)" same
check "over an earlier install: DisplayVersion" "$(value DisplayVersion)" "$version"
check "over an earlier install: nothing in the folder asked for" "$(ls -d "$drive/Elsewhere" 2>/dev/null)" ""

uninstaller=$(value UninstallString | tr -d '"')
wine "$uninstaller" /S || { echo "FAIL the uninstaller exited with $?"; failed=1; }
settle
check "files left after uninstalling" "$(diff <(echo "$before") <(files))" ""
check "the registry entry after uninstalling" "$(wine reg query "$key" >/dev/null 2>&1 && echo present || echo gone)" gone
check "LZ3Input in the prefix's registry files" "$(grep -l LZ3Input "$prefix"/*.reg || true)" ""

exit "$failed"
