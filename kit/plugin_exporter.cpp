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
    : plugin(makePlugin(bufferSize, sampleRate, isDummy, bundlePath)),
      setupSampleRate(sampleRate),
      setupBufferSize(bufferSize)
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

void PluginExporter::request(uint32_t set, uint32_t clear, uint32_t unless)
{
    uint32_t word = activation.load();
    uint32_t next;
    do {
        if ((word & unless) != 0)
            return;
        next = (word & ~clear) | set;
        // Nothing new, the common case of every process call: with the turn free, what
        // was applied matches the request; with it taken, its holder sees the request.
        if (next == word)
            return;
        next |= kTurnTaken;
    } while (!activation.compare_exchange_weak(word, next));
    if ((word & kTurnTaken) != 0)
        return;  // the thread that holds the turn applies this request
    applyRequests(next);
}

void PluginExporter::setup(double sampleRate, uint32_t bufferSize)
{
    setupSampleRate.store(sampleRate);
    setupBufferSize.store(bufferSize);
    request(kSetupWanted, 0, 0);
}

// Whoever takes the turn runs the hooks until what was applied matches the newest
// request and no setup waits, and gives the turn back only when no request came in
// meanwhile (the compare-exchange fails then), so no request is lost and no hook runs
// twice at once. A setup is applied with the plug-in off: one that is on goes off first
// and, still requested, on again afterwards.
void PluginExporter::applyRequests(uint32_t word)
{
    for (;;) {
        const bool requested = (word & kRequestedOn) != 0;
        const bool applied = (word & kAppliedOn) != 0;
        const bool setupWanted = (word & kSetupWanted) != 0;
        if (applied && (!requested || setupWanted)) {
            plugin->deactivate();
            word = activation.fetch_xor(kAppliedOn) ^ kAppliedOn;
        } else if (setupWanted) {
            // Cleared before the values are read: a newer setup sets it again.
            word = activation.fetch_and(~kSetupWanted) & ~kSetupWanted;
            applySetup();
        } else if (requested && !applied) {
            plugin->activate();
            word = activation.fetch_xor(kAppliedOn) ^ kAppliedOn;
        } else if (activation.compare_exchange_weak(word, word & ~kTurnTaken)) {
            return;
        }
    }
}

void PluginExporter::applySetup()
{
    const double sampleRate = setupSampleRate.load();
    const uint32_t bufferSize = setupBufferSize.load();
    if (plugin->pData->sampleRate.load() != sampleRate) {
        plugin->pData->sampleRate.store(sampleRate);
        plugin->sampleRateChanged(sampleRate);
    }
    if (plugin->pData->bufferSize.load() != bufferSize) {
        plugin->pData->bufferSize.store(bufferSize);
        plugin->bufferSizeChanged(bufferSize);
    }
}

}  // namespace DISTRHO
