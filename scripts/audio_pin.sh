# Sourced by the session and test scripts: sets the array audio_pin to the command
# prefix that runs a program on the audio processors, when LZ3_AUDIO_CPUS is set (a
# taskset list, or "auto" for scripts/audio_cpus.sh's, which is then exported), and
# to nothing otherwise. The audio servers, the sources and the hosts run so, that a
# stall of any other processor is known to touch none of them; load runs everywhere.
audio_pin=()
if [ -n "${LZ3_AUDIO_CPUS:-}" ]; then
    if [ "$LZ3_AUDIO_CPUS" = auto ]; then
        LZ3_AUDIO_CPUS=$("$(dirname "${BASH_SOURCE[0]}")/audio_cpus.sh")
    fi
    export LZ3_AUDIO_CPUS
    audio_pin=(taskset -c "$LZ3_AUDIO_CPUS")
fi
