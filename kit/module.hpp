#pragma once

// Kit-internal: the module's life. Initialising it finds the bundle (once per process)
// and makes the dummy instance, whose identity answers the factory's questions and whose
// unique id completes the class identifiers.

#include <cstdint>
#include <string>

namespace DISTRHO {

// InitDll and ModuleEntry. Always true.
bool initModule();
// ExitDll and ModuleExit: destroys the dummy instance, if one exists, and waits, at
// most kReapWait, for the plug-ins left to calls to be destroyed. Always true.
bool exitModule();

// What the factory tells about the plug-in, read from the first dummy instance and kept
// for the process: a factory used before the module was initialised makes the dummy
// first (kept until exitModule), one used after exitModule answers without it. Null
// only when no dummy could be made.
struct PluginIdentity {
    std::string name;
    std::string maker;
    std::string homePage;
    uint32_t version;
};
const PluginIdentity* moduleIdentity();

// The bundle that holds the module, or null when it lies outside a bundle.
const char* moduleBundlePath();

// The module file's full path, or empty when the platform does not tell it.
std::string moduleFilePath();
// The characters that separate path components on this platform.
extern const char* const kPathSeparators;

// One more reference to the loaded module, which keeps it mapped until released;
// null when the platform gives none (the kit linked into a program).
void* holdModule() noexcept;
void releaseModule(void* held) noexcept;

}  // namespace DISTRHO
