// The state chunk of LZ3Input as a host stores it: one state, "device", whose value is
// the selected device's id. The one place outside the kit that builds these bytes.
#pragma once

#include <string>

namespace lz3host {

// The chunk that the plug-in writes for a selected device id (empty: none selected).
std::string chunkFor(const std::string& id);

// Splits a chunk written by the plug-in into its selected device id; false when the
// bytes are not exactly the one-state chunk with a value that can be read back.
bool parseChunk(const std::string& chunk, std::string& id);

} // namespace lz3host
