#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// The test tone that the virtual LZ-3 sources carry. 997 Hz rather than 1 kHz: a
// 1 kHz tone repeats every 441 samples at 44100 Hz, so a lost 10 ms packet would leave
// it seamless and invisible to a continuity check.
namespace lz3test {

constexpr double kToneHz = 997.0;
constexpr double kToneRate = 44100.0;
constexpr double kLeftLevel = 0.5;
constexpr double kRightLevel = 0.25;

// Sample n of a tone of a whole number of Hz at the given peak level. Every whole
// frequency repeats after 44100 samples, so the phase is reduced exactly first and a
// writer running for hours keeps full precision.
inline double sineSample(uint64_t n, double level, uint32_t hz = 997)
{
    const uint64_t period = 44100;
    const double turns = double((n % period) * hz % period) / double(period);
    return level * std::sin(2.0 * M_PI * turns);
}

// A finite number from a source's command line, the whole argument.
inline bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

// A whole tone frequency from a source's command line: 1 to 22049 Hz.
inline bool parseFrequency(const char* text, uint32_t& hz)
{
    double value = 0.0;
    if (!parseNumber(text, value) || value != std::floor(value) || value < 1 || value >= 22050)
        return false;
    hz = uint32_t(value);
    return true;
}

}  // namespace lz3test
