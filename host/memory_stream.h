// A host's byte stream over memory, for the state chunk and the kit's diagnostics, that
// can misbehave the ways hosts' streams do.
#pragma once

#include "pluginterfaces/base/ibstream.h"

#include <string>

namespace lz3host {

using namespace Steinberg;

// Lives with whoever uses it: reference counting is counted but frees nothing.
class MemoryStream : public IBStream
{
public:
    explicit MemoryStream(std::string bytes = std::string()) : data(std::move(bytes)) {}
    virtual ~MemoryStream() = default;

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    // Behaviour.
    int32 limit = 0;              // at most this many bytes per read or write; 0: all asked for
    int64 failAt = -1;            // a call that would reach past this offset fails with failCode
    int failingCall = -1;         // the read, and the write, of this number (from 0) fails with failCode
    tresult failCode = kOutOfMemory;
    bool writeNothing = false;    // writes report success with 0 bytes written
    int32 reportedCount = -1;     // the count every successful call reports; -1: what it moved
    bool overstate = false;       // reports 1000 bytes more than it moved

    // What the plug-in did with it.
    std::string data;
    int64 position = 0;
    int reads = 0;
    int writes = 0;
    int32 largestRequest = 0;
    bool positioned = false;      // seek or tell was called
    int32 references = 1;

private:
    int32 reported(int64 moved) const;
};

} // namespace lz3host
