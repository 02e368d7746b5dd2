/*
 * Gives each plug-in its kit-side data and supplies do-nothing bodies for its hooks. The
 * constructor copies nextInstance into PrivateData, so those values must be set before
 * createPlugin runs; the getters then read the copy.
 */
#include "plugin_private.hpp"

namespace DISTRHO {

NextInstance nextInstance;

// Copied here because the kit resets nextInstance once createPlugin is done; of the bundle path
// just the pointer is copied.
Plugin::Plugin(uint32_t parameterCount, uint32_t programCount, uint32_t stateCount)
    : pData(new PrivateData{parameterCount, programCount, stateCount, nextInstance.bufferSize,
                            nextInstance.sampleRate, nextInstance.isDummy, nextInstance.isSelfTest,
                            nextInstance.bundlePath})
{
}

Plugin::~Plugin()
{
    delete pData;
}

uint32_t Plugin::getBufferSize() const noexcept
{
    // Relaxed order suffices: the value is read by itself and guards no other data.
    return pData->bufferSize.load(std::memory_order_relaxed);
}

double Plugin::getSampleRate() const noexcept
{
    return pData->sampleRate.load(std::memory_order_relaxed);
}

const char* Plugin::getBundlePath() const noexcept
{
    return pData->bundlePath;
}

bool Plugin::isDummyInstance() const noexcept
{
    return pData->isDummy;
}

bool Plugin::isSelfTestInstance() const noexcept
{
    return pData->isSelfTest;
}

void Plugin::initState(uint32_t, State&)
{
}

String Plugin::getState(const char*) const
{
    return String();
}

void Plugin::setState(const char*, const char*)
{
}

void Plugin::bufferSizeChanged(uint32_t)
{
}

void Plugin::sampleRateChanged(double)
{
}

void Plugin::getDiagnostics(std::vector<Diagnostic>&) const
{
}

}  // namespace DISTRHO
