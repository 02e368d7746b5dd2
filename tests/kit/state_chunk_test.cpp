/*
 * Checks the state chunk writer and reader against exact bytes, using a memory stream that can
 * shorten calls, fail them or misreport their counts. The writer tests go through write(), which
 * returns the result code with the bytes produced; most reader tests go through load(), which
 * collects the entries handed to the callback. Both helpers also require that the code under test
 * never seeks or asks for the position. A table of chunks drives the reader at many read sizes,
 * and a last test feeds written chunks back in.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device_chunk.h"
#include "memory_stream.h"
#include "state_chunk.hpp"

namespace DISTRHO {
namespace {

using lz3host::chunkFor;
using lz3host::MemoryStream;
using Steinberg::kInternalError;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Tokens joined with their NULs, as a chunk holds them.
std::string tokens(std::initializer_list<std::string> list)
{
    std::string text;
    // An empty token still adds its NUL, so "device" with an empty value becomes the name followed
    // by two NULs.
    for (const std::string& token : list)
        text += token + '\0';
    return text;
}

// The terminator is two bytes, 0xFE and a NUL.
const std::string kEnd = std::string("\xfe", 1) + '\0';
const std::string kId40 = "{0.0.1.00000000}.{0123456789abcdef-0123}";

// Writing

struct Written {
    tresult result;
    std::string bytes;
};

// The stream is taken by value: a test sets up its limits and failures on its own object, and the
// bytes come back in the result rather than in that object.
Written write(std::vector<StateEntry> states, MemoryStream stream = MemoryStream())
{
    const tresult result = writeStateChunk(&stream, std::move(states));
    EXPECT_FALSE(stream.positioned);
    return Written{result, stream.data};
}

TEST(StateChunkWriter, NothingSelectedIsThe48ByteChunk)
{
    const Written written = write({{"device", ""}});
    ASSERT_EQ(written.result, kResultOk);
    // The explicit length is needed because the literal holds NULs, at which the string would
    // otherwise stop. It adds up as 20 bytes for the begin marker, 7 for the key, 1 for the empty
    // value, 18 for the end marker and 2 for the terminator.
    const std::string expected = std::string("__dpf_state_begin__\0device\0\0__dpf_state_end__\0\xfe\0", 48);
    EXPECT_EQ(written.bytes, expected);
}

// The value follows the begin marker (19 characters and a NUL) and the key (6 and a NUL), so it
// starts at 20 + 7 = 27. With 40 characters in place of none, the 48 byte chunk grows to 88.
TEST(StateChunkWriter, AnIdStartsAtOffset27)
{
    ASSERT_EQ(kId40.size(), 40u);
    const Written written = write({{"device", kId40}});
    ASSERT_EQ(written.result, kResultOk);
    ASSERT_EQ(written.bytes.size(), 88u);
    EXPECT_EQ(written.bytes.substr(27, 40), kId40);
    EXPECT_EQ(written.bytes, chunkFor(kId40));
}

TEST(StateChunkWriter, KeysInByteOrderAndNoStatesAsOneNul)
{
    // Bytes must compare as unsigned: 'A' is 0x41, 'a' 0x61, 'z' 0x7A, and the accented key starts
    // with 0xC3, which a signed comparison would put first.
    const Written sorted = write({{"zeta", "1"}, {"\xc3\xa9t\xc3\xa9", "2"}, {"Alpha", "3"}, {"alpha", "4"}});
    EXPECT_EQ(sorted.bytes, (tokens({"__dpf_state_begin__", "Alpha", "3", "alpha", "4", "zeta", "1",
                                            "\xc3\xa9t\xc3\xa9", "2", "__dpf_state_end__"}) +
                                     kEnd));
    EXPECT_EQ(write({}).bytes, std::string(1, '\0'));
}

TEST(StateChunkWriter, ValuesTheFormatCannotCarryAreWrittenEmpty)
{
    struct Case {
        std::string value;
        std::string stored;
    };
    // 0xFF is refused anywhere in a value, 0xFE only as the first byte, where a reader would take
    // it for the terminator. The literals are split because a hex escape would otherwise swallow
    // the following letters that are also hex digits.
    const Case cases[] = {
        {"ab\xff" "cd", ""},
        {"\xfe" "abc", ""},
        {"ab\xfe" "cd", "ab\xfe" "cd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write({{"device", c.value}}).bytes, chunkFor(c.stored)) << c.value;
}

TEST(StateChunkWriter, ShortWritesContinueWhereTheLastStopped)
{
    // The chunk is 88 bytes, so a limit of 100 never cuts it, while 47 cannot take it in one call.
    for (const Steinberg::int32 perCall : {1, 2, 5, 47, 100}) {
        MemoryStream stream;
        stream.limit = perCall;
        const Written written = write({{"device", kId40}}, stream);
        EXPECT_EQ(written.result, kResultOk) << perCall;
        EXPECT_EQ(written.bytes, chunkFor(kId40)) << perCall;
    }
}

TEST(StateChunkWriter, FailingOrStalledWritesEndTheChunk)
{
    // Calls 0 and 1 store 10 bytes each and call 2 fails, which leaves 20 bytes. The writer has to
    // pass on the stream's own code and not replace it with a general one.
    MemoryStream failing;
    failing.limit = 10;
    failing.failingCall = 2;
    failing.failCode = kResultFalse;
    const Written failed = write({{"device", kId40}}, failing);
    EXPECT_EQ(failed.result, kResultFalse);
    EXPECT_EQ(failed.bytes.size(), 20u);

    // A successful call that reports 0 bytes makes no progress and could be retried forever; 1000
    // is more than the whole 48 byte chunk. Both have to end as an internal error.
    for (const Steinberg::int32 reported : {0, 1000}) {
        MemoryStream lying;
        lying.reportedCount = reported;
        EXPECT_EQ(write({{"device", ""}}, lying).result, kInternalError) << reported;
    }
}

// Reading

struct Loaded {
    tresult result;
    Entries applied;
};

Loaded load(MemoryStream stream)
{
    Loaded loaded{kResultOk, {}};
    // Entries are recorded in the order the callback receives them, duplicates included, and stay
    // recorded when the read fails later.
    loaded.result = readStateChunk(&stream, {"device"}, [&](const std::string& key, const std::string& value) {
        loaded.applied.emplace_back(key, value);
    });
    EXPECT_FALSE(stream.positioned);
    return loaded;
}

// `applied` can be filled even where `result` is an error: entries take effect as they are read,
// and a later fault does not take them back.
struct ReadCase {
    const char* name;
    std::string chunk;
    tresult result;
    Entries applied;
};

// This and the constants above have to stay ahead of the table that uses them, since objects in
// one source file are initialized in order of definition.
const std::string kParameters = tokens({"__dpf_parameters_begin__", "gain", "0.5", "__dpf_parameters_end__"});

// The rows pin down what ends a chunk and what spoils it. A token that starts with 0xFE ends it
// with success, even where a value was due, and later bytes are ignored. Running out of bytes
// first is an error: "cut after the value" applies "abc" and still fails. Misplaced section
// markers fail too, while a pair outside a section is skipped. A key that appears twice is applied
// twice, in order.
const ReadCase kReadCases[] = {
    {"nothing selected", chunkFor(""), kResultOk, {{"device", ""}}},
    {"an id", chunkFor(kId40), kResultOk, {{"device", kId40}}},
    {"other keys around device",
     tokens({"__dpf_state_begin__", "aaa", "1", "device", "x", "zzz", "2", "__dpf_state_end__"}) + kEnd, kResultOk,
     {{"device", "x"}}},
    {"no device entry", tokens({"__dpf_state_begin__", "other", "1", "__dpf_state_end__"}) + kEnd, kResultOk, {}},
    {"terminator only", kEnd, kResultOk, {}},
    {"empty stream", "", kInternalError, {}},
    {"single NUL form", std::string(1, '\0'), kInternalError, {}},
    {"cut after the value", tokens({"__dpf_state_begin__", "device", "abc"}), kInternalError, {{"device", "abc"}}},
    {"cut inside the value", tokens({"__dpf_state_begin__", "device"}) + "ab", kInternalError, {}},
    {"state end first", tokens({"__dpf_state_end__", "__dpf_state_begin__", "device", "x"}) + kEnd, kInternalError, {}},
    {"two state sections",
     tokens({"__dpf_state_begin__", "device", "a", "__dpf_state_end__", "__dpf_state_begin__", "device", "b",
             "__dpf_state_end__"}) +
         kEnd,
     kResultOk,
     {{"device", "a"}, {"device", "b"}}},
    {"parameter section ignored", tokens({"__dpf_state_begin__", "device", "a", "__dpf_state_end__"}) + kParameters + kEnd,
     kResultOk, {{"device", "a"}}},
    {"parameter pair named device ignored",
     tokens({"__dpf_parameters_begin__", "device", "p", "__dpf_parameters_end__"}) + kEnd, kResultOk, {}},
    {"program entry first", tokens({"__dpf_program__", "3"}) + chunkFor("a"), kResultOk, {{"device", "a"}}},
    {"program entry after a section",
     tokens({"__dpf_state_begin__", "device", "a", "__dpf_state_end__", "__dpf_program__", "3"}) + kEnd,
     kInternalError, {{"device", "a"}}},
    {"second program entry", tokens({"__dpf_program__", "1", "__dpf_program__", "2"}) + kEnd, kInternalError, {}},
    {"state begin inside the section, later entries never applied",
     tokens({"__dpf_state_begin__", "device", "a", "__dpf_state_begin__", "device", "b", "__dpf_state_end__"}) + kEnd,
     kInternalError, {{"device", "a"}}},
    {"parameters end outside", tokens({"__dpf_parameters_end__"}) + chunkFor("a"), kInternalError, {}},
    {"pair outside any section", tokens({"device", "x"}) + chunkFor("a"), kResultOk, {{"device", "a"}}},
    {"key without value", tokens({"__dpf_state_begin__", "device"}) + kEnd, kResultOk, {}},
    {"bytes after the terminator", chunkFor("a") + tokens({"__dpf_state_begin__", "device", "b"}) + "junk",
     kResultOk, {{"device", "a"}}},
    {"value holding 0xFF not applied", chunkFor("a\xff" "b"), kResultOk, {}},
    {"0xFE inside a value is data", chunkFor("a\xfe" "b"), kResultOk, {{"device", "a\xfe" "b"}}},
    {"value beginning with 0xFE ends the chunk", tokens({"__dpf_state_begin__", "device"}) + "\xfe" "abc" + '\0',
     kResultOk, {}},
    {"empty key and value", tokens({"__dpf_state_begin__", "", "", "device", "a", "__dpf_state_end__"}) + kEnd,
     kResultOk, {{"device", "a"}}},
    {"token too long", tokens({"__dpf_state_begin__", "device", "a", "__dpf_state_end__"}) +
                           std::string(kChunkMaxTokenBytes + 1, 'x'),
     kInternalError, {{"device", "a"}}},
};

// The same chunk loads the same whatever the host's read sizes.
TEST(StateChunkReader, LoadsTheSameWhateverTheReadSizes)
{
    for (const ReadCase& c : kReadCases) {
        // The sizes place the cut at awkward spots. In the 48 byte chunk, 46 stops just before the
        // terminator, 47 falls between its 0xFE and its NUL, and 48 takes everything at once; the
        // small ones split markers and keys.
        for (const Steinberg::int32 perRead : {kChunkReadBytes, 1, 2, 3, 17, 46, 47, 48}) {
            MemoryStream stream(c.chunk);
            stream.limit = perRead;
            const Loaded loaded = load(stream);
            EXPECT_EQ(loaded.result, c.result) << c.name << ", reads of " << perRead;
            EXPECT_EQ(loaded.applied, c.applied) << c.name << ", reads of " << perRead;
        }
    }
}

TEST(StateChunkReader, AsksForAtMost511BytesAndStopsReadingAtTheTerminator)
{
    // A long chunk followed by more than the reader needs.
    MemoryStream stream(chunkFor(std::string(2000, 'i')) + std::string(600, 'j'));
    // The chunk is 48 + 2000 = 2048 bytes. Four reads of 511 cover 2044, so the terminator arrives
    // with the fifth. Five reads take 2555 of the 2648 bytes in the stream, so a reader that went
    // on to the end would need a sixth.
    EXPECT_EQ(readStateChunk(&stream, {"device"}, [](const std::string&, const std::string&) {}), kResultOk);
    EXPECT_EQ(stream.largestRequest, 511);
    EXPECT_EQ(stream.reads, 5);  // 2048 bytes of chunk in reads of 511
}

TEST(StateChunkReader, FailingReadsAnswerTheStreamsCodeAndKeepWhatWasApplied)
{
    // The marker, the key and "a" with its NUL take 20 + 7 + 2 = 29 bytes. The first read of 30
    // therefore completes that entry and brings one byte of the next key; the second read fails,
    // so "b" is never seen.
    MemoryStream failing(tokens({"__dpf_state_begin__", "device", "a"}) + tokens({"device", "b"}) + kEnd);
    failing.limit = 30;
    failing.failingCall = 1;
    failing.failCode = kResultFalse;
    const Loaded failed = load(failing);
    EXPECT_EQ(failed.result, kResultFalse);
    EXPECT_EQ(failed.applied, (Entries{{"device", "a"}}));

    // 0 means the stream ended before the terminator, and 512 is one more than the reader asks
    // for. The stream holds a valid chunk, yet nothing may be applied: the count has to be checked
    // before the bytes are used.
    for (const Steinberg::int32 reported : {0, 512, 100000}) {
        MemoryStream lying(chunkFor("a"));
        lying.reportedCount = reported;
        const Loaded loaded = load(lying);
        EXPECT_EQ(loaded.result, kInternalError) << reported;
        EXPECT_TRUE(loaded.applied.empty()) << reported;
    }
}

TEST(StateChunkReader, OnlyDeclaredKeysAreApplied)
{
    MemoryStream stream(tokens({"__dpf_state_begin__", "device", "a", "colour", "red", "__dpf_state_end__"}) + kEnd);
    Entries applied;
    // The keys are declared in a different order from the chunk's, to show that entries are
    // applied in chunk order. Undeclared keys are covered by the table.
    EXPECT_EQ(readStateChunk(&stream, {"colour", "device"},
                             [&](const std::string& k, const std::string& v) { applied.emplace_back(k, v); }),
              kResultOk);
    EXPECT_EQ(applied, (Entries{{"device", "a"}, {"colour", "red"}}));
}

TEST(StateChunkRoundTrip, WhatIsWrittenLoadsBackInOneByteReads)
{
    for (const std::string& id : {std::string(), kId40, std::string("a\xfe" "b")}) {
        MemoryStream written;
        ASSERT_EQ(writeStateChunk(&written, {{"device", id}}), kResultOk);
        // Reading has to start at the first byte. The limit is set only now, so that the write was
        // not cut, and load() works on a copy of the stream.
        written.position = 0;
        written.limit = 1;
        EXPECT_EQ(load(written).applied, (Entries{{"device", id}}));
    }
}

}  // namespace
}  // namespace DISTRHO
