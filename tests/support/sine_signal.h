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

// Sample n of the tone at the given peak level; the phase is reduced exactly first so
// that a writer running for hours keeps full precision.
inline double sineSample(uint64_t n, double level)
{
    const uint64_t period = 44100;  // 997 whole cycles
    const double turns = double((n % period) * 997 % period) / double(period);
    return level * std::sin(2.0 * M_PI * turns);
}

}  // namespace lz3test
