#include "channel_analysis.h"

#include <cmath>
#include <limits>

namespace lz3check {

// A gap is a run of two or more silent samples after the first sound: a sine at any
// level in use never has two such samples in a row, and the plug-in's silence is
// exact zeros. A single silent sample is sound (a sine may cross zero exactly on a
// sample), so each one is held back until the next sample tells which it is.
ChannelAnalysis::ChannelAnalysis(double rate) : rate(rate), spectrum(rate) {}

void ChannelAnalysis::add(const float* block, size_t count)
{
    for (size_t i = 0; i < count; ++i, ++samples)
    {
        const double x = block[i];
        if (std::fabs(x) < kSilence)
        {
            ++silentRun;
            held = x;
            continue;
        }
        if (heard && silentRun >= 2)
        {
            gaps.push_back({double(samples - silentRun) / rate, double(silentRun) / rate});
            continuity.restart();
        }
        else if (heard && silentRun == 1)
        {
            addSound(held, samples - 1);
        }
        silentRun = 0;
        if (!heard)
        {
            heard = true;
            first = samples;
        }
        addSound(x, samples);
    }
}

void ChannelAnalysis::addSound(double x, uint64_t index)
{
    sumSquares += x * x;
    ++soundSamples;
    spectrum.add(x);
    if (continuity.add(x))
        discontinuities.push_back(double(index) / rate);
}

ChannelReport ChannelAnalysis::report() const
{
    ChannelReport r;
    r.sound = heard;
    if (!heard)
    {
        r.level = -std::numeric_limits<double>::infinity();
        return r;
    }
    r.firstSound = double(first) / rate;
    r.level = 10.0 * std::log10(2.0 * sumSquares / double(soundSamples));
    r.frequency = spectrum.peakFrequency();
    r.gaps = gaps;
    if (silentRun >= 2)
        r.gaps.push_back({double(samples - silentRun) / rate, double(silentRun) / rate});
    r.discontinuities = discontinuities;
    return r;
}

} // namespace lz3check
