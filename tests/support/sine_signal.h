#pragma once

#include <cmath>
#include <cstdint>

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

}  // namespace lz3test
