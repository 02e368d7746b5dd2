// The plug-in's output as a WAV file: stereo, 32-bit float, at the host rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lz3check {

class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file; false with the reason in `error`.
    bool open(const std::string& path, uint32_t rate, std::string& error);
    // Interleaves and appends; false once a write has failed.
    bool write(const float* left, const float* right, uint32_t frames);
    // Writes the sizes into the header and closes the file; false if anything failed.
    bool close();

private:
    bool writeHeader();

    std::FILE* file = nullptr;
    uint32_t rate = 0;
    uint64_t frames = 0;
    bool failed = false;
};

} // namespace lz3check
