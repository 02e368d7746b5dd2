#!/usr/bin/env bash
# Becomes the private PulseAudio daemon of a session made by pulse_session.sh: no
# hardware, the session's socket and configuration (DIR/pa.pa), its log appended to
# DIR/pa.log. Run with the session's environment (XDG_RUNTIME_DIR, HOME); the caller
# keeps the PID, which stays the daemon's. It asks for the scheduling a desktop gives
# its audio server (real-time I/O threads, a raised nice level) and runs without where
# the system does not grant it: a busy machine would otherwise starve the server and
# break the sound before the plug-in ever sees it. With LZ3_AUDIO_CPUS it runs on the
# audio processors (audio_pin.sh).
#
#   pulse_daemon.sh DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "pulse_daemon: usage: $0 DIR" >&2; exit 2; }
dir=$1
source "$(dirname "$0")/audio_pin.sh"
[ -f "$dir/pa.pa" ] || { echo "pulse_daemon: no $dir/pa.pa (made by pulse_session.sh)" >&2; exit 2; }
exec "${audio_pin[@]}" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n -F "$dir/pa.pa" \
    --use-pid-file=false --realtime=true --high-priority=true \
    --log-target="file:$dir/pa.log"
