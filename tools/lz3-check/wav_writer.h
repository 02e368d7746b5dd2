// The plug-in's output as a WAV file: stereo, 32-bit float, at the host rate, written by
// miniaudio's encoder (its copy of dr_wav) into a file opened here, so that a UTF-8 path
// works on both platforms.
#pragma once

#include <miniaudio.h>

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

    // Creates the file and writes its header; false with the reason in `error`.
    bool open(const std::string& path, uint32_t rate, std::string& error);
    // Interleaves and appends; false once a write has failed.
    bool write(const float* left, const float* right, uint32_t frames);
    // Writes the sizes into the header and closes the file; false if anything failed.
    bool close();

private:
    static ma_result writeBytes(ma_encoder* encoder, const void* bytes, size_t count, size_t* written);
    static ma_result seekTo(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin);

    std::FILE* file = nullptr;
    ma_encoder encoder{};
    bool encoding = false;
    bool failed = false;
};

} // namespace lz3check
