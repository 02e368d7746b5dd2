// libFuzzer target for the state chunk reader. Every input is loaded as a chunk several
// ways: fed to the reader one byte at a time (the reference), and read from a stream in
// reads of 511 bytes, of 1 byte, of 2 bytes and of a size that depends on the input.
// Properties: no crash and no access out of bounds (AddressSanitizer); every way gives
// the same result and applies the same entries in the same order; once the reader has
// refused the chunk, nothing more is applied, however much follows in the same read;
// what is applied can be written back and loads unchanged.

#include <stdio.h>  // fopencookie
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "memory_stream.h"
#include "state_chunk.hpp"

namespace {

using lz3host::MemoryStream;
using DISTRHO::StateChunkReader;
using Entries = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> kKeys = {"device", "colour"};

[[noreturn]] void fail(const char* property)
{
    std::printf("property broken: %s\n", property);
    std::fflush(stdout);
    std::abort();
}

struct Outcome {
    Steinberg::tresult result;
    Entries applied;
};

Outcome feedByteByByte(const uint8_t* data, size_t size)
{
    Outcome outcome{Steinberg::kInternalError, {}};
    bool refused = false;
    StateChunkReader reader(kKeys, [&](const std::string& key, const std::string& value) {
        if (refused)
            fail("an entry applied after the reader refused the chunk");
        outcome.applied.emplace_back(key, value);
    });
    for (size_t i = 0; i < size; ++i) {
        const StateChunkReader::Status status = reader.feed(data + i, 1);
        if (status == StateChunkReader::Status::complete) {
            outcome.result = Steinberg::kResultOk;
            return outcome;
        }
        if (status == StateChunkReader::Status::rejected) {
            // Whatever the host would deliver next must not be applied.
            refused = true;
            reader.feed(data + i + 1, size - i - 1);
            return outcome;
        }
    }
    return outcome;
}

Outcome readFromStream(const uint8_t* data, size_t size, Steinberg::int32 perRead)
{
    MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    stream.limit = perRead;
    Outcome outcome{Steinberg::kResultOk, {}};
    outcome.result = DISTRHO::readStateChunk(&stream, kKeys, [&](const std::string& key, const std::string& value) {
        outcome.applied.emplace_back(key, value);
    });
    if (stream.positioned)
        fail("the reader positioned the stream");
    return outcome;
}

// The kit writes a line for most refused chunks and flushes it: a system call per
// input, and a log full of them. It writes to C's stderr, which points here instead
// (libFuzzer and AddressSanitizer keep the real one): every line is still formatted,
// then dropped.
ssize_t dropLine(void*, const char*, size_t size)
{
    return static_cast<ssize_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cookie_io_functions_t dropping{};
    dropping.write = dropLine;
    if (FILE* sink = fopencookie(nullptr, "w", dropping))
        stderr = sink;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Outcome reference = feedByteByByte(data, size);

    const Steinberg::int32 sizes[] = {DISTRHO::kChunkReadBytes, 1, 2, static_cast<Steinberg::int32>(1 + size % 97)};
    for (const Steinberg::int32 perRead : sizes) {
        const Outcome outcome = readFromStream(data, size, perRead);
        if (outcome.result != reference.result)
            fail("the result depends on the read size");
        if (outcome.applied != reference.applied)
            fail("the applied entries depend on the read size");
    }

    for (const auto& [key, value] : reference.applied) {
        if (!DISTRHO::isChunkSafeValue(value))
            fail("a value the chunk cannot carry was applied");
        MemoryStream written;
        if (DISTRHO::writeStateChunk(&written, {{key, value}}) != Steinberg::kResultOk)
            fail("an applied value could not be written");
        const auto* bytes = reinterpret_cast<const uint8_t*>(written.data.data());
        if (readFromStream(bytes, written.data.size(), 1).applied != Entries{{key, value}})
            fail("an applied value did not load back unchanged");
    }
    return 0;
}
