#include "tone_check.h"

#include <algorithm>
#include <cmath>

#include "sine_signal.h"

namespace lz3test {

// A sampled sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; one lost or repeated frame
// breaks that by about the tone's own level, float rounding by far less than 1e-4.
ToneReport analyseTone(const std::vector<float>& interleaved, size_t skipFrames)
{
    ToneReport report;
    const size_t total = interleaved.size() / 2;
    if (total <= skipFrames + 2)
        return report;
    auto left = [&](size_t i) { return double(interleaved[2 * i]); };
    auto right = [&](size_t i) { return double(interleaved[2 * i + 1]); };
    report.frames = total - skipFrames;

    const double k = 2.0 * std::cos(2.0 * M_PI * kToneHz / kToneRate);
    double firstCrossing = -1.0, lastCrossing = -1.0;
    size_t crossings = 0;
    for (size_t i = skipFrames; i < total; ++i) {
        report.leftPeak = std::max(report.leftPeak, std::fabs(left(i)));
        report.rightPeak = std::max(report.rightPeak, std::fabs(right(i)));
        if (i >= skipFrames + 2 && std::fabs(k * left(i - 1) - left(i - 2) - left(i)) > 1e-3) {
            ++report.breaks;
            i += 2;  // one break, not three
            continue;
        }
        if (i > skipFrames && left(i - 1) < 0.0 && left(i) >= 0.0) {
            const double at = double(i - 1) + left(i - 1) / (left(i - 1) - left(i));
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings > 1)
        report.frequency = double(crossings - 1) * kToneRate / (lastCrossing - firstCrossing);
    return report;
}

}  // namespace lz3test
