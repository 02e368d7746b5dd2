#pragma once

// Kit-internal: the data behind a Plugin, and the values the kit hands to the instance
// it makes next.

#include <atomic>

#include "DistrhoPlugin.hpp"

namespace DISTRHO {

struct Plugin::PrivateData {
    uint32_t parameterCount;
    uint32_t programCount;
    uint32_t stateCount;
    // Whichever thread applies a new processing setup stores them; run reads them.
    std::atomic<uint32_t> bufferSize;
    std::atomic<double> sampleRate;
    bool isDummy;
    bool isSelfTest;
    const char* bundlePath;  // owned by the module, lives for the process
};

// Read by the Plugin constructor. The kit sets it, while holding its creation lock,
// around each createPlugin call; outside such a call it holds zeros.
struct NextInstance {
    uint32_t bufferSize = 0;
    double sampleRate = 0.0;
    bool isDummy = false;
    bool isSelfTest = false;
    const char* bundlePath = nullptr;
};
extern NextInstance nextInstance;

}  // namespace DISTRHO
