#pragma once

// Kit-internal: owns one plug-in instance and is the only way the kit's host-facing
// code talks to it.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "DistrhoPlugin.hpp"

namespace DISTRHO {

class PluginExporter {
public:
    // Makes the program's plug-in through createPlugin with these starting values.
    // What the plug-in's construction throws leaves here, with nothing left behind.
    PluginExporter(uint32_t bufferSize, double sampleRate, bool isDummy, const char* bundlePath);
    ~PluginExporter();

    PluginExporter(const PluginExporter&) = delete;
    PluginExporter& operator=(const PluginExporter&) = delete;

    const char* getName() const { return plugin->getName(); }
    const char* getMaker() const { return plugin->getMaker(); }
    const char* getHomePage() const { return plugin->getHomePage(); }
    uint32_t getVersion() const { return plugin->getVersion(); }
    int64_t getUniqueId() const { return plugin->getUniqueId(); }

    // The declared state keys, in declaration order.
    const std::vector<std::string>& getStateKeys() const { return stateKeys; }
    String getState(const char* key) const { return plugin->getState(key); }
    void setState(const char* key, const char* value) { plugin->setState(key, value); }

    // Switching, from any thread, the audio thread included: no lock, no wait. The
    // plug-in's activate and deactivate never overlap and alternate, starting with
    // activate, and once no call is in progress the plug-in is in the state of the last
    // request. A request made while another thread runs a hook is left to that thread,
    // which applies the newest request before it returns; a switch off and on again
    // that it never saw apart reaches the plug-in as nothing.
    void activate() { request(kRequestedOn, kRequestedOn, 0); }
    void deactivate() { request(0, kRequestedOn, 0); }
    // The host's own switch: from then on activateUnlessSwitched does nothing, so the
    // host's last switch wins.
    void switchByHost(bool on) { request(kSwitchedByHost | (on ? kRequestedOn : 0), kRequestedOn, 0); }
    // Switches on a plug-in that the host processes without ever having switched it.
    void activateUnlessSwitched() { request(kRequestedOn, kRequestedOn, kSwitchedByHost); }

    // A new processing setup: the plug-in, if on, is switched off, takes the values
    // (each stored, then its hook called, when it differs from the one held) and is
    // switched on again. Left, like a switch, to a thread that runs a hook meanwhile,
    // which never lets a setup pass without that off and on.
    void setup(double sampleRate, uint32_t bufferSize);

    // On, with no switch or setup pending: run may be called.
    bool isOn() const noexcept
    {
        return (activation.load() & (kRequestedOn | kAppliedOn | kSetupWanted)) == (kRequestedOn | kAppliedOn);
    }

    uint32_t getBufferSize() const noexcept { return plugin->getBufferSize(); }
    double getSampleRate() const noexcept { return plugin->getSampleRate(); }

    void run(const float** inputs, float** outputs, uint32_t frames) { plugin->run(inputs, outputs, frames); }

    std::vector<Diagnostic> getDiagnostics() const
    {
        std::vector<Diagnostic> facts;
        plugin->getDiagnostics(facts);
        return facts;
    }

    // For an editor with direct access to the plug-in object.
    Plugin* getInstancePointer() const noexcept { return plugin.get(); }

private:
    void request(uint32_t set, uint32_t clear, uint32_t unless);
    void applyRequests(uint32_t word);
    void applySetup();

    const std::unique_ptr<Plugin> plugin;
    std::vector<std::string> stateKeys;

    // The activation word: the last request, what the plug-in was last switched to,
    // whether a thread holds the turn to run hooks, whether a setup waits, and whether
    // the host has switched the plug-in itself.
    static constexpr uint32_t kRequestedOn = 1;
    static constexpr uint32_t kAppliedOn = 2;
    static constexpr uint32_t kTurnTaken = 4;
    static constexpr uint32_t kSetupWanted = 8;
    static constexpr uint32_t kSwitchedByHost = 16;
    std::atomic<uint32_t> activation{0};
    // The newest setup's values, stored before its kSetupWanted.
    std::atomic<double> setupSampleRate;
    std::atomic<uint32_t> setupBufferSize;
};

}  // namespace DISTRHO
