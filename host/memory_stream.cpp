/*
 * Serves reads and writes from a byte string at one shared position, recording what the caller
 * does and applying the configured misbehaviour. Both transfers follow the same order: count the
 * call, zero the reported count, check the arguments, cap the size, test for a planned failure,
 * and only then move bytes and advance. The count handed back can be made to differ from what was
 * moved, while the position follows the real amount.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstring>

namespace lz3host {

int32 MemoryStream::reported(int64 moved) const
{
    // A fixed count wins over overstate. Without one, 4 bytes moved are reported as 4, or as 1004
    // with overstate.
    if (reportedCount >= 0)
        return reportedCount;
    return static_cast<int32>(moved) + (overstate ? 1000 : 0);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    const int call = reads++;
    largestRequest = std::max(largestRequest, numBytes);
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0)
        return kInvalidArgument;
    // Nothing is left to read at or past the end, where a seek may have put the position.
    int64 n = std::min<int64>(numBytes, std::max<int64>(0, static_cast<int64>(data.size()) - position));
    if (limit > 0)
        n = std::min<int64>(n, limit);
    // Tested before the copy, so a failing call moves nothing and keeps the position. The capped
    // size counts: with failAt 10 and position 8, moving 2 bytes passes and 3 fails.
    if (call == failingCall || (failAt >= 0 && position + n > failAt))
        return failCode;
    // With n at 0 the position may lie past the end, where no valid source address exists.
    if (n > 0)
        std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = reported(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    const int call = writes++;
    largestRequest = std::max(largestRequest, numBytes);
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || buffer == nullptr)
        return kInvalidArgument;
    int64 n = writeNothing ? 0 : numBytes;
    if (limit > 0)
        n = std::min<int64>(n, limit);
    if (call == failingCall || (failAt >= 0 && position + n > failAt))
        return failCode;
    // A write beyond the end fills the gap with zeros: 4 bytes of data and 2 written at position
    // 10 give a size of 12.
    if (static_cast<int64>(data.size()) < position + n)
        data.resize(static_cast<size_t>(position + n));
    if (n > 0)
        std::memcpy(&data[static_cast<size_t>(position)], buffer, static_cast<size_t>(n));
    position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = reported(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    positioned = true;
    // Any mode other than current or end counts from the start.
    const int64 base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? static_cast<int64>(data.size()) : 0;
    // A target before the start is refused and the position kept; one past the end is allowed.
    if (base + pos < 0)
        return kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    positioned = true;
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (std::memcmp(iid, FUnknown_iid, sizeof(TUID)) == 0 || std::memcmp(iid, IBStream_iid, sizeof(TUID)) == 0)
    {
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace lz3host
