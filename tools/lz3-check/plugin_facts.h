// What the plug-in reports through the kit's diagnostics, as lz3-check uses it.
#pragma once

#include "report.h"

#include "pluginterfaces/base/funknown.h"

#include <string>
#include <vector>

namespace lz3check {

struct PluginFacts
{
    bool read = false;  // false when the module answered no diagnostics
    std::vector<ListedDevice> devices;
    std::string selected;
    std::string status;
    ReaderFigures reader;  // the last values; bufferedMs left 0: it comes from many readings
};

PluginFacts readPluginFacts(Steinberg::FUnknown* component);

bool isListed(const PluginFacts& facts, const std::string& id);

} // namespace lz3check
