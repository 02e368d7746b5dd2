#include "wav_writer.h"

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace lz3check {

namespace {

constexpr uint16_t kFloatFormat = 3;  // WAVE_FORMAT_IEEE_FLOAT
constexpr uint16_t kChannels = 2;
constexpr uint32_t kFrameBytes = 8;
constexpr uint32_t kHeaderBytes = 58;  // RIFF, fmt (18 bytes), fact and data headers
// The sizes are 32-bit: a longer recording keeps writing but its header says the most
// it can.
constexpr uint64_t kMostDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, uint16_t(value));
    put16(out, uint16_t(value >> 16));
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, uint32_t sampleRate, std::string& error)
{
    file = openForWriting(path);
    if (file == nullptr)
    {
        error = std::strerror(errno);
        return false;
    }
    rate = sampleRate;
    if (!writeHeader())
    {
        error = "the header could not be written";
        close();
        return false;
    }
    return true;
}

bool WavWriter::writeHeader()
{
    const uint64_t dataBytes = std::min<uint64_t>(frames * kFrameBytes, kMostDataBytes);
    std::vector<uint8_t> header;
    putTag(header, "RIFF");
    put32(header, uint32_t(kHeaderBytes - 8 + dataBytes));
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    put32(header, 18);
    put16(header, kFloatFormat);
    put16(header, kChannels);
    put32(header, rate);
    put32(header, rate * kFrameBytes);
    put16(header, uint16_t(kFrameBytes));
    put16(header, 32);
    put16(header, 0);
    putTag(header, "fact");
    put32(header, 4);
    put32(header, uint32_t(dataBytes / kFrameBytes));
    putTag(header, "data");
    put32(header, uint32_t(dataBytes));
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

bool WavWriter::write(const float* left, const float* right, uint32_t count)
{
    if (file == nullptr || failed)
        return false;
    float interleaved[2 * 1024];
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t n = std::min<uint32_t>(count - done, 1024);
        for (uint32_t i = 0; i < n; ++i)
        {
            interleaved[2 * i] = left[done + i];
            interleaved[2 * i + 1] = right[done + i];
        }
        if (std::fwrite(interleaved, kFrameBytes, n, file) != n)
        {
            failed = true;
            return false;
        }
        done += n;
    }
    frames += count;
    return true;
}

bool WavWriter::close()
{
    if (file == nullptr)
        return !failed;
    const bool headerWritten = !failed && writeHeader();
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    failed = failed || !headerWritten || !closed;
    return !failed;
}

} // namespace lz3check
