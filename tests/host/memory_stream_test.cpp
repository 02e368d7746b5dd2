// The host's memory stream, which the harness, the kit's tests and the fuzz target use
// to play hosts' streams: reads and writes as asked, and each way of misbehaving.
#include "memory_stream.h"

#include <gtest/gtest.h>

#include <functional>

namespace lz3host {
namespace {

struct ReadCase {
    const char* name;
    // Puts the stream in the row's state, by a seek or by switching on one fault, before its
    // single read.
    std::function<void(MemoryStream&)> prepare;
    int32 asked;
    tresult answer;
    // The count that read stores, which a misbehaving stream detaches from the bytes copied: with
    // reportedCount 512 the six bytes of "abcdef" arrive, yet 512 is reported.
    int32 reported;
    std::string got;
    // A failed read leaves the position at 0, and a seek to 100 in six bytes is kept, not clamped.
    int64 positionAfter;
};

TEST(MemoryStream, ReadsAsAskedOrAsTold)
{
    const ReadCase cases[] = {
        {"all of it", [](MemoryStream&) {}, 10, kResultOk, 6, "abcdef", 6},
        {"cut short by the limit", [](MemoryStream& s) { s.limit = 4; }, 10, kResultOk, 4, "abcd", 4},
        {"from a seek", [](MemoryStream& s) { s.seek(2, IBStream::kIBSeekSet, nullptr); }, 10, kResultOk, 4, "cdef", 6},
        {"at the end", [](MemoryStream& s) { s.seek(0, IBStream::kIBSeekEnd, nullptr); }, 10, kResultOk, 0, "", 6},
        {"after a seek past the end", [](MemoryStream& s) { s.seek(100, IBStream::kIBSeekSet, nullptr); }, 10,
         kResultOk, 0, "", 100},
        {"failing past an offset", [](MemoryStream& s) { s.failAt = 3; }, 10, kOutOfMemory, 0, "", 0},
        {"failing as the first call", [](MemoryStream& s) { s.failingCall = 0; }, 10, kOutOfMemory, 0, "", 0},
        {"reporting a fixed count", [](MemoryStream& s) { s.reportedCount = 512; }, 10, kResultOk, 512, "abcdef", 6},
        {"overstating", [](MemoryStream& s) { s.overstate = true; }, 10, kResultOk, 1006, "abcdef", 6},
        {"a negative count", [](MemoryStream&) {}, -1, kInvalidArgument, 0, "", 0},
    };
    for (const ReadCase& k : cases) {
        SCOPED_TRACE(k.name);
        MemoryStream stream("abcdef");
        k.prepare(stream);
        char buffer[16] = {};
        // No row expects -7, so a read that leaves the count unset fails the test, even where it
        // answers with an error.
        int32 reported = -7;
        EXPECT_EQ(stream.read(buffer, k.asked, &reported), k.answer);
        EXPECT_EQ(reported, k.reported);
        // The buffer starts zeroed and no row asks for more than 10 of its 16 bytes, so the string
        // ends after the last byte delivered.
        EXPECT_EQ(std::string(buffer), k.got);
        EXPECT_EQ(stream.position, k.positionAfter);
    }
}

TEST(MemoryStream, WritesAsAskedOrAsTold)
{
    MemoryStream stream;
    char text[] = "abcdef";
    int32 reported = 0;
    EXPECT_EQ(stream.write(text, 3, &reported), kResultOk);
    // A short write still succeeds: of "def" only "de" is taken.
    stream.limit = 2;
    EXPECT_EQ(stream.write(text + 3, 3, &reported), kResultOk);
    EXPECT_EQ(reported, 2);
    // Calls count from 0, so after two writes this fails the third.
    stream.failingCall = 2;
    EXPECT_EQ(stream.write(text, 1, &reported), kOutOfMemory);
    stream.writeNothing = true;
    EXPECT_EQ(stream.write(text, 1, &reported), kResultOk);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(stream.data, "abcde");
    // The failed write and the empty one count too, though neither added data.
    EXPECT_EQ(stream.writes, 4);
    EXPECT_FALSE(stream.positioned);
}

}  // namespace
}  // namespace lz3host
