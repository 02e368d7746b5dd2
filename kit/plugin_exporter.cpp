#include "plugin_exporter.hpp"

#include <mutex>

#include "diagnostics.hpp"
#include "plugin_private.hpp"

// What this kit does not offer must stay switched off in the program's configuration.
static_assert(!DISTRHO_PLUGIN_WANT_PROGRAMS, "the kit has no programs");
static_assert(!DISTRHO_PLUGIN_WANT_MIDI_INPUT && !DISTRHO_PLUGIN_WANT_MIDI_OUTPUT, "the kit has no MIDI");
static_assert(!DISTRHO_PLUGIN_WANT_LATENCY, "the kit reports no latency");
static_assert(!DISTRHO_PLUGIN_WANT_TIMEPOS, "the kit passes no transport information");
static_assert(!DPF_VST3_USES_SEPARATE_CONTROLLER, "the controller is part of each component");
static_assert(DISTRHO_PLUGIN_WANT_STATE && DISTRHO_PLUGIN_WANT_FULL_STATE,
              "the kit always asks the plug-in for its states before saving");

namespace DISTRHO {

namespace {

// One plug-in is made at a time, so nextInstance belongs to exactly one construction.
std::mutex creationMutex;

Plugin* makePlugin(uint32_t bufferSize, double sampleRate, bool isDummy, const char* bundlePath)
{
    std::lock_guard<std::mutex> lock(creationMutex);
    nextInstance = NextInstance{bufferSize, sampleRate, isDummy, false, bundlePath};
    struct Reset {
        ~Reset() { nextInstance = NextInstance{}; }
    } reset;
    return createPlugin();
}

}  // namespace

PluginExporter::PluginExporter(uint32_t bufferSize, double sampleRate, bool isDummy, const char* bundlePath)
    : plugin(makePlugin(bufferSize, sampleRate, isDummy, bundlePath))
{
    if (plugin->pData->parameterCount != 0 || plugin->pData->programCount != 0)
        kitError("parameters and programs are not supported by this kit and are ignored");

    for (uint32_t i = 0; i < plugin->pData->stateCount; ++i) {
        State state;
        plugin->initState(i, state);
        stateKeys.emplace_back(state.key.buffer(), state.key.length());
    }
}

PluginExporter::~PluginExporter() = default;

// Whoever takes the turn runs the hooks until what was applied matches the newest
// request, and gives the turn back only when no request came in meanwhile (the
// compare-exchange fails then), so no request is lost and no hook runs twice at once.
void PluginExporter::request(bool on)
{
    const uint32_t wanted = on ? kRequestedOn | kAppliedOn : 0;
    uint32_t word = activation.load();
    if (word == wanted)
        return;  // the common case of every process call: nothing to do
    uint32_t next;
    do
        next = (word & ~kRequestedOn) | (on ? kRequestedOn : 0) | kTurnTaken;
    while (!activation.compare_exchange_weak(word, next));
    if ((word & kTurnTaken) != 0)
        return;  // the thread that holds the turn applies this request

    word = next;
    for (;;) {
        const bool requested = (word & kRequestedOn) != 0;
        if (requested == ((word & kAppliedOn) != 0)) {
            if (activation.compare_exchange_weak(word, word & ~kTurnTaken))
                return;
            continue;
        }
        if (requested)
            plugin->activate();
        else
            plugin->deactivate();
        word = activation.fetch_xor(kAppliedOn) ^ kAppliedOn;
    }
}

void PluginExporter::setBufferSize(uint32_t bufferSize)
{
    if (plugin->pData->bufferSize == bufferSize)
        return;
    plugin->pData->bufferSize = bufferSize;
    plugin->bufferSizeChanged(bufferSize);
}

void PluginExporter::setSampleRate(double sampleRate)
{
    if (plugin->pData->sampleRate == sampleRate)
        return;
    plugin->pData->sampleRate = sampleRate;
    plugin->sampleRateChanged(sampleRate);
}

}  // namespace DISTRHO
