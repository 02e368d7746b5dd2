#!/usr/bin/env bash
# Checks what a built module shows the loader: exactly the VST3 entry points, and for
# the Windows DLL its export directory name and that it needs only Windows' own DLLs.
#   check_exports.sh linux MODULE.so
#   check_exports.sh windows MODULE.vst3 WINEPREFIX
set -euo pipefail
kind=$1 module=$2
failed=0
fail() { echo "FAIL exports: $*"; failed=1; }

case $kind in
    linux)
        # Version-node names show as absolute symbols; they are not entry points.
        exports=$(nm -D --defined-only "$module" | awk '$2 != "A" { print $3 }' | sort | tr '\n' ' ')
        [ "$exports" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "exports are: $exports"
        ;;
    windows)
        prefix=$3
        dump=$(x86_64-w64-mingw32-objdump -p "$module")
        name=$(awk '/^Name[ \t]/ { print $NF; exit }' <<<"$dump")
        [ "$name" = "LZ3Input.vst3" ] || fail "export directory name is '$name'"
        exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF; next } on { exit }' \
            <<<"$dump" | sort | tr '\n' ' ')
        [ "$exports" = "DllMain ExitDll GetPluginFactory InitDll " ] || fail "exports are: $exports"
        # Every imported DLL must be one that Windows itself has (Wine's prefix has them all).
        system32=$prefix/drive_c/windows/system32
        [ -d "$system32" ] || { echo "FAIL exports: no Wine prefix at $prefix"; exit 1; }
        while read -r dll; do
            [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] \
                || fail "imports $dll, which is not a Windows system DLL"
        done < <(awk '/DLL Name:/ { print $3 }' <<<"$dump")
        ;;
    *)
        echo "usage: check_exports.sh linux MODULE | windows MODULE WINEPREFIX" >&2
        exit 2
        ;;
esac
[ $failed -eq 0 ] && echo "PASS exports: $module"
exit $failed
