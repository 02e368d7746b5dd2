/*
 * Has the component write its diagnostics into a memory stream, cuts the bytes at each zero into
 * tokens and pairs these up as facts, which can then be looked up by key.
 */
#include "diagnostics.h"

#include "host.h"
#include "ikit_diagnostics.hpp"

namespace lz3host {

tresult readDiagnostics(FUnknown* component, std::vector<Fact>& facts)
{
    // Cleared first and filled only after the last check, so a failed read leaves no facts behind.
    facts.clear();
    DISTRHO::IKitDiagnostics* diagnostics = nullptr;
    const tresult asked =
        component->queryInterface(DISTRHO::IKitDiagnostics_iid, reinterpret_cast<void**>(&diagnostics));
    if (asked != kResultOk || diagnostics == nullptr)
        return asked != kResultOk ? asked : kNoInterface;
    MemoryStream stream;
    const tresult written = diagnostics->writeDiagnostics(&stream);
    // Gives back the reference that queryInterface added; the bytes are in the stream by now.
    diagnostics->release();
    if (written != kResultOk)
        return written;

    const std::string& bytes = stream.data;
    std::vector<std::string> tokens;
    for (size_t at = 0; at < bytes.size();)
    {
        // Each token needs its own zero: "a\0b\0" gives a and b, while "a\0b" is refused.
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return kInternalError;
        tokens.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (tokens.size() % 2 != 0)
        return kInternalError;
    for (size_t i = 0; i < tokens.size(); i += 2)
        facts.push_back({tokens[i], tokens[i + 1]});
    return kResultOk;
}

std::string factValue(const std::vector<Fact>& facts, const std::string& key, const std::string& absent)
{
    for (const Fact& fact : facts)
        if (fact.key == key)
            return fact.value;
    return absent;
}

} // namespace lz3host
