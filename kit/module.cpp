/*
 * Keeps the module-wide state: the bundle path, a dummy plug-in instance and the identity copied
 * from it, all guarded by one mutex. Entering the module builds them, and asking for the identity
 * builds them if that has not succeeded yet. Leaving destroys only the dummy, so the path and
 * identity stay and a later entry makes a new dummy.
 */
#include "module.hpp"

#include <exception>
#include <memory>
#include <mutex>

#include "bundle_path.hpp"
#include "diagnostics.hpp"
#include "plugin_exporter.hpp"
#include "plugin_reaper.hpp"
#include "vst3_common.hpp"

namespace DISTRHO {

namespace {

constexpr uint32_t kDummyBufferSize = 512;
constexpr double kDummySampleRate = 44100.0;

std::mutex moduleMutex;
bool bundleSearched = false;
std::string bundlePath;  // set once, before any instance is made
// Not a static object: nothing of the plug-in may run during static destruction.
PluginExporter* dummy = nullptr;
// Plain values only, so it may outlive the dummy and go at static destruction.
std::unique_ptr<const PluginIdentity> identity;

// The caller must hold moduleMutex. Once a dummy exists, further calls change nothing.
void initLocked()
{
    if (!bundleSearched) {
        // A separate flag is needed because an empty path is a valid result for a module outside a
        // bundle.
        bundleSearched = true;
        bundlePath = bundlePathOf(moduleFilePath(), kPathSeparators);
    }
    if (dummy != nullptr)
        return;
    try {
        dummy = new PluginExporter(kDummyBufferSize, kDummySampleRate, true,
                                   bundlePath.empty() ? nullptr : bundlePath.c_str());
        if (identity == nullptr)
            identity.reset(new PluginIdentity{dummy->getName(), dummy->getMaker(), dummy->getHomePage(),
                                              dummy->getVersion()});
    } catch (const std::exception& e) {
        // The dummy is null if its construction threw, and live if copying the identity did;
        // delete handles both.
        delete dummy;
        dummy = nullptr;
        kitError("dummy instance not made: %s", e.what());
        return;
    }
    setClassIdUniqueWord(static_cast<uint32_t>(dummy->getUniqueId()));
}

}  // namespace

bool initModule()
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    initLocked();
    // True even when no dummy could be made; moduleIdentity then tries again, and answers null if
    // that fails too.
    return true;
}

bool exitModule()
{
    {
        std::lock_guard<std::mutex> lock(moduleMutex);
        delete dummy;
        dummy = nullptr;
    }
    // Runs after the block above has released moduleMutex.
    if (!finishReaping())
        kitError("a plug-in left to a call is not destroyed yet; the module stays in memory");
    return true;
}

const PluginIdentity* moduleIdentity()
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    // Tests the identity rather than the dummy, so a call after exitModule does not bring a dummy
    // back.
    if (identity == nullptr)
        initLocked();
    return identity.get();
}

const char* moduleBundlePath()
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    return bundlePath.empty() ? nullptr : bundlePath.c_str();
}

}  // namespace DISTRHO
