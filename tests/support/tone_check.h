#pragma once

#include <cstddef>
#include <vector>

namespace lz3test {

// What a stretch of captured stereo frames tells about the test tone.
struct ToneReport {
    size_t frames = 0;
    double frequency = 0.0;  // Hz, from the left channel's rising zero crossings
    double leftPeak = 0.0;
    double rightPeak = 0.0;
    // Places where the left channel leaves the tone's recurrence: frames lost,
    // repeated or corrupted. A clean capture has none.
    size_t breaks = 0;
};

// Analyses interleaved stereo frames at 44100 Hz after skipping the first
// `skipFrames` (a pipe source first delivers what waited in its FIFO).
ToneReport analyseTone(const std::vector<float>& interleaved, size_t skipFrames);

}  // namespace lz3test
