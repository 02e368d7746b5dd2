// The kit's private diagnostics of a plug-in instance, read the way a tool reads them:
// the component's IKitDiagnostics writes key and value tokens into a stream.
#pragma once

#include "pluginterfaces/base/funknown.h"

#include <string>
#include <vector>

namespace lz3host {

struct Fact
{
    std::string key;
    std::string value;
};

// Asks the component for the kit's diagnostics interface and reads its facts, in the
// plug-in's order. Answers kNoInterface when the module offers none, what
// writeDiagnostics answered, or kInternalError when the bytes are not whole pairs.
Steinberg::tresult readDiagnostics(Steinberg::FUnknown* component, std::vector<Fact>& facts);

// The value of the first fact with this key, or `absent` when there is none.
std::string factValue(const std::vector<Fact>& facts, const std::string& key, const std::string& absent = "");

} // namespace lz3host
