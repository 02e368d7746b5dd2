# Shared by the package tests, sourced: how a result is told, and the rules Steinberg's
# tools apply to a bundle that ships. Any failure sets `failed` to 1.
failed=0

check() {  # check WHAT GOT WANT
    if [ "$2" = "$3" ]; then echo "PASS $1"; else echo "FAIL $1: got \"$2\", expected \"$3\""; failed=1; fi
}

# check_bundle_info WHAT BUNDLE HARNESS...: the bundle's own platform module, loaded from
# the bundle by the host harness (HARNESS..., e.g. `wine lz3_host.exe`), must answer what
# Contents/Resources/moduleinfo.json says: valid JSON in Steinberg's format, the class ids
# as that platform's factory answers them, every listed snapshot at its path from the
# bundle's root, and no snapshot that the file does not list.
check_bundle_info() {
    local what=$1 bundle=$2 out
    shift 2
    if out=$(PULSE_SERVER=unix:/nonexistent/no-server "$@" "$bundle" moduleinfo 2>&1); then
        echo "PASS $what: moduleinfo.json and the snapshots are the loaded module's"
    else
        echo "FAIL $what: moduleinfo.json or the snapshots are not the loaded module's:"
        tr -d '\r' <<<"$out" | sed 's/^/    /'
        failed=1
    fi
}

# check_two_platform_bundle WHAT BUNDLE: a bundle with both platforms' modules carries no
# moduleinfo.json and no snapshots. Both name the class id as one platform's factory
# answers it, and no spelling is right on both.
check_two_platform_bundle() {
    local what=$1 bundle=$2
    check "$what: its files" "$(cd "$bundle" && find . -type f | sort)" \
        "$(printf '%s\n' ./Contents/x86_64-linux/LZ3Input.so ./Contents/x86_64-win/LZ3Input.vst3)"
}
