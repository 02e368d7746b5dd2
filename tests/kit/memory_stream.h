#pragma once

// A host-side IBStream over memory whose reads and writes can be cut short or fail, as
// hosts' streams do. Lives on the stack: reference counting is a no-op.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace DISTRHO {

class MemoryStream : public Steinberg::IBStream {
public:
    std::vector<uint8_t> bytes;
    size_t position = 0;

    // Each read or write moves at most this many bytes.
    Steinberg::int32 maxPerCall = std::numeric_limits<Steinberg::int32>::max();
    // The call with this number (counted from 0, reads and writes apart) fails with
    // `failure` and moves nothing; -1 never.
    int failingCall = -1;
    Steinberg::tresult failure = Steinberg::kInternalError;
    // Overrides the count that a successful call reports; -1 reports the truth.
    Steinberg::int32 reportedCount = -1;

    int reads = 0;
    int writes = 0;
    bool positioned = false;

    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> content) : bytes(std::move(content)) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        if (reads++ == failingCall)
            return failure;
        const size_t count = std::min<size_t>({static_cast<size_t>(std::max(numBytes, 0)),
                                               static_cast<size_t>(maxPerCall), bytes.size() - position});
        std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = reportedCount >= 0 ? reportedCount : static_cast<Steinberg::int32>(count);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (writes++ == failingCall)
            return failure;
        const size_t count = std::min<size_t>(static_cast<size_t>(std::max(numBytes, 0)), static_cast<size_t>(maxPerCall));
        const uint8_t* const from = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), from, from + count);
        if (numBytesWritten != nullptr)
            *numBytesWritten = reportedCount >= 0 ? reportedCount : static_cast<Steinberg::int32>(count);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override
    {
        positioned = true;
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API tell(Steinberg::int64*) override
    {
        positioned = true;
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

}  // namespace DISTRHO
