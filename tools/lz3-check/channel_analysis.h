// What one channel of the plug-in's output shows: its level, its strongest frequency,
// when sound began, and where it broke (gaps of silence, discontinuities).
#pragma once

#include "continuity_check.h"
#include "spectrum.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lz3check {

struct Gap
{
    double at;      // s from the start of the run
    double length;  // s; a gap that lasts to the end of the run counts up to there
};

struct ChannelReport
{
    bool sound = false;
    double firstSound = 0.0;  // s from the start of the run
    // The mean power of the sound (gaps left out) in dB, plus 3.01 dB so that a sine
    // reads its peak level: a sine of peak 0.5 reads -6.02 dBFS.
    double level = 0.0;
    double frequency = 0.0;  // Hz; 0 without sound
    std::vector<Gap> gaps;
    std::vector<double> discontinuities;  // s from the start of the run
};

class ChannelAnalysis
{
public:
    explicit ChannelAnalysis(double rate);

    void add(const float* samples, size_t count);
    ChannelReport report() const;

    // So far, for a progress line; the gap under way, if any, is not counted yet.
    size_t gapCount() const { return gaps.size(); }
    size_t discontinuityCount() const { return discontinuities.size(); }

    // Below this a sample is silence: the plug-in writes exact zeros, and 24-bit audio
    // has no smaller step.
    static constexpr double kSilence = 1.0 / (1 << 24);

private:
    void addSound(double x, uint64_t index);

    double rate;
    uint64_t samples = 0;
    bool heard = false;
    uint64_t first = 0;
    uint64_t silentRun = 0;  // silent samples in a row, not yet judged
    double held = 0.0;       // a lone silent sample, judged once the next sample comes
    double sumSquares = 0.0;
    uint64_t soundSamples = 0;
    ContinuityCheck continuity;
    Spectrum spectrum;
    std::vector<Gap> gaps;
    std::vector<double> discontinuities;
};

} // namespace lz3check
