/*
 * Works out latency from two sets of times on one clock: the source's log, and the impulses heard,
 * each of which gets its distance from the latest send that is not after it. Impulses without such
 * a send get a negative latency, which the summary skips.
 */
#include "impulse_latency.h"

#include "platform.h"

#include <algorithm>
#include <cstdio>

namespace lz3check {

bool readImpulseLog(const std::string& path, std::vector<int64_t>& sent, std::string& error)
{
    std::FILE* file = openForReading(path);
    if (file == nullptr)
    {
        error = "cannot read " + path;
        return false;
    }
    char line[256];
    bool good = true;
    while (good && std::fgets(line, sizeof line, file) != nullptr)
    {
        unsigned long long frame = 0;
        long long clocks[2] = {0, 0};
        good = std::sscanf(line, "impulse %llu %lld %lld", &frame, &clocks[0], &clocks[1]) == 3;
        // The loop ends at the first bad line; the values taken before it stay in `sent` although
        // the result is false.
        if (good)
            sent.push_back(clocks[impulseLogClock()]);
    }
    std::fclose(file);
    if (!good)
        error = path + " holds a line that is not \"impulse FRAME MONOTONIC_NS MONOTONIC_RAW_NS\"";
    return good;
}

void matchImpulses(const std::vector<int64_t>& sent, std::vector<Impulse>& heard)
{
    for (Impulse& impulse : heard)
    {
        // Finds the first send after the clock, so the one before it may be equal: with sends at
        // 100 and 200, a clock of 200 gives latency 0, and a clock of 50 has no send before it and
        // gives -1.
        const auto after = std::upper_bound(sent.begin(), sent.end(), impulse.clock);
        impulse.latencyMs = after == sent.begin() ? -1.0 : double(impulse.clock - *(after - 1)) / 1e6;
    }
}

std::string latencySummary(const std::vector<Impulse>& heard)
{
    size_t count = 0;
    double sum = 0.0, low = 0.0, high = 0.0;
    for (const Impulse& impulse : heard)
    {
        if (impulse.latencyMs < 0.0)
            continue;
        // The first matched impulse sets both bounds; a minimum that started from 0 would stay
        // there.
        low = count == 0 ? impulse.latencyMs : std::min(low, impulse.latencyMs);
        high = count == 0 ? impulse.latencyMs : std::max(high, impulse.latencyMs);
        sum += impulse.latencyMs;
        ++count;
    }
    if (count == 0)
        return std::string();
    char text[128];
    std::snprintf(text, sizeof text, "%zu impulse%s, mean %.1f ms, min %.1f ms, max %.1f ms", count,
                  count == 1 ? "" : "s", sum / double(count), low, high);
    return text;
}

} // namespace lz3check
