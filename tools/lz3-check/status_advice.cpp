/*
 * Maps a plug-in status to one line of advice by searching a small table. An empty status and one
 * the table lacks have answers of their own, so the caller gets text for any input.
 */
#include "status_advice.h"

namespace lz3check {

namespace {

struct Advice
{
    const char* status;
    const char* text;
};

// The match is exact, so each status here has to equal the plug-in's text character for character,
// including the full stops. The kReceiving entry speaks of silence, which fits because findAdvice
// asks about that status only when both channels were silent.
const Advice kAdvice[] = {
    {kReceiving,
     "the selected LZ-3 is open but plays silence: check what the LZ-3 itself receives (its input and gain)"},
    {"Waiting for LZ-3",
     "no LZ-3 is connected, or the system does not show it: connect it, and check that the system lists it as a "
     "recording device (Windows: Settings > System > Sound > Input; Linux: pactl list short sources)"},
    {"Select an LZ-3",
     "LZ-3 devices are connected but none is selected: with several, give one with --device ID (lz3-check --list "
     "shows the ids)"},
    {"Selected LZ-3 unavailable",
     "the selected device is not connected (another LZ-3 is): connect it, or give another with --device ID "
     "(lz3-check --list shows the ids)"},
    {"Cannot open LZ-3. Check input permission.",
     "the LZ-3 is listed but opening it failed: on Windows allow desktop apps to use the microphone (Settings, "
     "Privacy, Microphone) and close programs that use the LZ-3 in exclusive mode; on Linux check that your user "
     "may record (pactl list short sources works, the source is not suspended)"},
    {"Audio capture unavailable",
     "the plug-in could not use the system's audio service: on Windows check that the Windows Audio service runs; "
     "on Linux install the PulseAudio client library (libpulse0)"},
};

} // namespace

std::string statusAdvice(const std::string& status)
{
    for (const Advice& advice : kAdvice)
        if (status == advice.status)
            return advice.text;
    // Reached only after the table, which has no entry for an empty status.
    if (status.empty())
        return "the plug-in published no status: is the module an LZ3Input build?";
    return "the plug-in reports a status this lz3-check does not know: see the README of the plug-in you installed";
}

} // namespace lz3check
