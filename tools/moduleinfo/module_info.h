// What a VST3 host reads from a bundle's Contents/Resources/moduleinfo.json instead of
// loading the module: Steinberg's module information, taken from the module's factory.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lz3moduleinfo {

// A snapshot of a class's editor: its path from the bundle's root
// (Contents/Resources/Snapshots/...) and the display scale it shows the editor at.
struct Snapshot
{
    std::string path;
    double scale;
};

struct ClassEntry
{
    std::string cid;  // as classIdText writes it
    std::string category, name, vendor, version, sdkVersion;
    std::vector<std::string> subCategories;
    uint32_t flags = 0;
    int32_t cardinality = 0;
    std::vector<Snapshot> snapshots;
};

struct ModuleEntry
{
    std::string name, version;
    std::string vendor, url, email;
    int32_t factoryFlags = 0;
    std::vector<ClassEntry> classes;
};

// A class id as hosts on this platform write and read it: 32 upper-case hex digits.
// On Linux they are the 16 bytes in order; on Windows, where class ids are COM GUIDs,
// the first three fields are numbers stored least significant byte first.
std::string classIdText(const Steinberg::TUID id);

// What the factory answers: its information and every class it counts, with the
// Unicode texts of IPluginFactory3 when it offers them. `name` is the module's name.
// False with `error` set when the factory refuses a question.
bool readModule(Steinberg::IPluginFactory* factory, const std::string& name, ModuleEntry& module, std::string& error);

// The module as moduleinfo.json holds it; its version is that of its first class.
nlohmann::ordered_json toJson(const ModuleEntry& module);

} // namespace lz3moduleinfo
