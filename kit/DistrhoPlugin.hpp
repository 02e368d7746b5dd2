#pragma once

// The Plugin base class: what a plug-in program derives from and what the kit calls.
// The program supplies DistrhoPluginInfo.h (its build-time configuration) and createPlugin.

#include <cstdint>
#include <string>
#include <vector>

#include "DistrhoPluginInfo.h"
#include "kit_string.hpp"

namespace DISTRHO {

// A four-character code packed with the first character in the most significant byte.
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

constexpr uint32_t kPluginUniqueId = fourCharCode(DISTRHO_MACRO_AS_STRING(DISTRHO_PLUGIN_UNIQUE_ID));
constexpr uint32_t kPluginBrandId = fourCharCode(DISTRHO_MACRO_AS_STRING(DISTRHO_PLUGIN_BRAND_ID));

// A key/value state kept by the plug-in and saved in the host's project.
struct State {
    uint32_t hints = 0;
    String key;
    String defaultValue;
    String label;
    String description;
};

// One fact that a plug-in reports to diagnostic tools.
struct Diagnostic {
    std::string key;
    std::string value;
};

class Plugin {
public:
    Plugin(uint32_t parameterCount, uint32_t programCount, uint32_t stateCount);
    virtual ~Plugin();

    // The host's current maximum block size and sample rate.
    uint32_t getBufferSize() const noexcept;
    double getSampleRate() const noexcept;

    // The bundle that holds the module, or null when the module lies outside a bundle.
    const char* getBundlePath() const noexcept;

    // Instances that the kit makes for itself; the host never processes audio with them.
    bool isDummyInstance() const noexcept;
    bool isSelfTestInstance() const noexcept;

protected:
    // Identity.
    virtual const char* getName() const { return DISTRHO_PLUGIN_NAME; }
    virtual const char* getLabel() const = 0;
    virtual const char* getDescription() const { return ""; }
    virtual const char* getMaker() const = 0;
    virtual const char* getHomePage() const { return ""; }
    virtual const char* getLicense() const = 0;
    virtual uint32_t getVersion() const = 0;
    virtual int64_t getUniqueId() const { return kPluginUniqueId; }

    // The description of each state, asked once when the instance is made.
    virtual void initState(uint32_t index, State& state);

    // States.
    virtual String getState(const char* key) const;
    virtual void setState(const char* key, const char* value);

    // Processing. activate and deactivate alternate, starting with activate.
    virtual void activate() {}
    virtual void deactivate() {}
    virtual void run(const float** inputs, float** outputs, uint32_t frames) = 0;

    // Called when the host changes the processing setup, with the new value already stored.
    virtual void bufferSizeChanged(uint32_t newBufferSize);
    virtual void sampleRateChanged(double newSampleRate);

    // Facts for diagnostic tools, which reach them through the kit's private interface
    // (ikit_diagnostics.hpp); hosts never ask. Called on the host's main thread, while
    // the audio thread may run; none by default.
    virtual void getDiagnostics(std::vector<Diagnostic>& facts) const;

private:
    struct PrivateData;
    PrivateData* const pData;
    friend class PluginExporter;

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
};

// The program's factory hook: a new instance of its plug-in class.
Plugin* createPlugin();

}  // namespace DISTRHO
