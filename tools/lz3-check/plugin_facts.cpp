/*
 * Turns the key and value facts that lz3host::readDiagnostics collects from a component into one
 * PluginFacts. The order of the facts matters, because a name belongs to the device fact before
 * it. isListed then looks an id up in the devices gathered this way.
 */
#include "plugin_facts.h"

#include "diagnostics.h"

#include <cstdlib>

namespace lz3check {

namespace {

// Text that does not begin with a number gives 0, the same as a real zero.
uint32_t count(const std::string& text)
{
    return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

} // namespace

PluginFacts readPluginFacts(Steinberg::FUnknown* component)
{
    PluginFacts out;
    std::vector<lz3host::Fact> facts;
    if (lz3host::readDiagnostics(component, facts) != Steinberg::kResultOk)
        return out;
    out.read = true;
    for (const lz3host::Fact& fact : facts)
    {
        // A name before the first device is dropped, and unknown keys are ignored. Of a repeated
        // single-valued key the last one wins. Parts per billion become ppm by the division:
        // "-2500" gives -2.5.
        if (fact.key == "device")
            out.devices.push_back({fact.value, std::string()});
        else if (fact.key == "name" && !out.devices.empty())
            out.devices.back().name = fact.value;
        else if (fact.key == "selected")
            out.selected = fact.value;
        else if (fact.key == "status")
            out.status = fact.value;
        else if (fact.key == "restarts")
            out.reader.restarts = count(fact.value);
        else if (fact.key == "underruns")
            out.reader.underruns = count(fact.value);
        else if (fact.key == "skips")
            out.reader.skips = count(fact.value);
        else if (fact.key == "target")
            out.reader.target = count(fact.value);
        else if (fact.key == "fill")
            out.reader.fill = count(fact.value);
        else if (fact.key == "trim-ppb")
            out.reader.trimPpm = double(std::strtoll(fact.value.c_str(), nullptr, 10)) / 1000.0;
    }
    return out;
}

bool isListed(const PluginFacts& facts, const std::string& id)
{
    for (const ListedDevice& device : facts.devices)
        if (device.id == id)
            return true;
    return false;
}

} // namespace lz3check
