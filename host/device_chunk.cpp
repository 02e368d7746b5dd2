/*
 * Joins zero-terminated tokens into the chunk, and reads one back by matching the bytes around the
 * id against the same builder's output.
 */
#include "device_chunk.h"

namespace lz3host {

namespace {

const char kBegin[] = "__dpf_state_begin__";
const char kEnd[] = "__dpf_state_end__";

} // namespace

std::string chunkFor(const std::string& id)
{
    std::string chunk;
    chunk.append(kBegin).push_back('\0');
    chunk.append("device").push_back('\0');
    chunk.append(id).push_back('\0');
    chunk.append(kEnd).push_back('\0');
    chunk.push_back('\xFE');
    chunk.push_back('\0');
    return chunk;
}

bool parseChunk(const std::string& chunk, std::string& id)
{
    // An empty id gives 48 bytes: 27 before the id (19 + 1 for the begin mark, 6 + 1 for the key)
    // and 21 from its terminator on.
    const std::string head = chunkFor("").substr(0, 27);
    const std::string tail = chunkFor("").substr(27);
    if (chunk.size() < head.size() + tail.size() || chunk.compare(0, head.size(), head) != 0
        || chunk.compare(chunk.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    id = chunk.substr(head.size(), chunk.size() - head.size() - tail.size());
    // The id is already assigned here, so it counts only when the answer is true.
    const bool separators = id.find('\0') != std::string::npos || id.find('\xFF') != std::string::npos;
    return !separators && (id.empty() || id[0] != '\xFE');
}

} // namespace lz3host
