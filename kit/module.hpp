#pragma once

// Kit-internal: the module's life. Initialising it finds the bundle (once per process)
// and makes the dummy instance, whose identity answers the factory's questions and whose
// unique id completes the class identifiers.

#include <string>

namespace DISTRHO {

class PluginExporter;

// InitDll and ModuleEntry. Always true.
bool initModule();
// ExitDll and ModuleExit: destroys the dummy instance, if one exists. Always true.
bool exitModule();

// The dummy instance; a factory used before the module was initialised makes it first.
// Null only when it could not be made.
PluginExporter* moduleDummy();

// The bundle that holds the module, or null when it lies outside a bundle.
const char* moduleBundlePath();

// The module file's full path, or empty when the platform does not tell it.
std::string moduleFilePath();
// The characters that separate path components on this platform.
extern const char* const kPathSeparators;

}  // namespace DISTRHO
