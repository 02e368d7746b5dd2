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

    // activate and deactivate reach the plug-in only when they change the flag, so the
    // plug-in never sees either twice in a row, whichever thread asks.
    bool isActive() const noexcept { return active.load(); }
    void activate();
    void deactivate();

    uint32_t getBufferSize() const noexcept { return plugin->getBufferSize(); }
    double getSampleRate() const noexcept { return plugin->getSampleRate(); }
    // Each stores the value and tells the plug-in, when it differs from the one held.
    void setBufferSize(uint32_t bufferSize);
    void setSampleRate(double sampleRate);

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
    const std::unique_ptr<Plugin> plugin;
    std::vector<std::string> stateKeys;
    std::atomic<bool> active{false};
};

}  // namespace DISTRHO
