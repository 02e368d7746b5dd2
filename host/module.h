// Loads a VST3 module the way a host does: the platform's loader, then the module's
// entry point (ModuleEntry on Linux, InitDll on Windows), then GetPluginFactory.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <string>

namespace lz3host {

class Module
{
public:
    ~Module() { unload(); }

    // Maps the file without calling its entry point; false with `error` set on failure.
    bool load(const std::string& path, std::string& error);
    bool enter();                             // ModuleEntry(handle) or InitDll()
    bool exit();                              // ModuleExit() or ExitDll()
    Steinberg::IPluginFactory* getFactory();  // a new reference, or null
    void unload();

    // The path a host would be given: the module file, or a bundle's module inside it.
    static std::string modulePath(const std::string& path);

private:
    void* symbol(const char* name);
    void* handle = nullptr;
};

} // namespace lz3host
