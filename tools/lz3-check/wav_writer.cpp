/*
 * Streams stereo float audio through miniaudio's encoder into a FILE owned by the writer. The
 * encoder calls back into writeBytes and seekTo, which find the object through the user pointer.
 * Any failure there sets `failed`, which stays set, so later writes are refused and close reports
 * it.
 */
#include "wav_writer.h"

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lz3check {

namespace {

constexpr uint32_t kChunkFrames = 1024;

} // namespace

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, uint32_t rate, std::string& error)
{
    file = openForWriting(path);
    if (file == nullptr)
    {
        // Read at once, before another library call can change errno.
        error = std::strerror(errno);
        return false;
    }
    const ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, 2, rate);
    // Initialising already writes the header through writeBytes, so `file` must be set first.
    encoding = ma_encoder_init(writeBytes, seekTo, this, &config, &encoder) == MA_SUCCESS && !failed;
    if (!encoding)
    {
        error = "the header could not be written";
        close();
        return false;
    }
    return true;
}

ma_result WavWriter::writeBytes(ma_encoder* encoder, const void* bytes, size_t count, size_t* written)
{
    auto& self = *static_cast<WavWriter*>(encoder->pUserData);
    *written = std::fwrite(bytes, 1, count, self.file);
    self.failed = self.failed || *written != count;
    return *written == count ? MA_SUCCESS : MA_IO_ERROR;
}

ma_result WavWriter::seekTo(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin)
{
    auto& self = *static_cast<WavWriter*>(encoder->pUserData);
    const int whence = origin == ma_seek_origin_start ? SEEK_SET : origin == ma_seek_origin_end ? SEEK_END : SEEK_CUR;
    const bool moved = std::fseek(self.file, long(offset), whence) == 0;
    self.failed = self.failed || !moved;
    return moved ? MA_SUCCESS : MA_IO_ERROR;
}

bool WavWriter::write(const float* left, const float* right, uint32_t count)
{
    if (!encoding || failed)
        return false;
    float interleaved[2 * kChunkFrames];
    // Goes through the stack buffer in pieces: 2500 frames become 1024, 1024 and 452.
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t n = std::min(count - done, kChunkFrames);
        for (uint32_t i = 0; i < n; ++i)
        {
            interleaved[2 * i] = left[done + i];
            interleaved[2 * i + 1] = right[done + i];
        }
        ma_uint64 written = 0;
        if (ma_encoder_write_pcm_frames(&encoder, interleaved, n, &written) != MA_SUCCESS || written != n || failed)
        {
            failed = true;
            return false;
        }
        done += n;
    }
    return true;
}

// The encoder must finish before fclose, as it still writes through the file. fclose stands first
// in its expression so that it runs even after an earlier failure. A second call does nothing but
// repeat the result, which lets the destructor call it again.
bool WavWriter::close()
{
    if (file == nullptr)
        return !failed;
    if (encoding)
        ma_encoder_uninit(&encoder);  // seeks back and writes the sizes
    encoding = false;
    failed = std::fclose(file) != 0 || failed;
    file = nullptr;
    return !failed;
}

} // namespace lz3check
