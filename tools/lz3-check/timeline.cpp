/*
 * Places audio breaks and reader statistics on one clock that starts at the first block.
 * TimelineBuilder takes block clocks and readings during the run, then the breaks, and finish
 * selects the judged breaks with the readings near them. writeTimeline and readTimeline carry the
 * result through a line-based text form. Blocks have to be recorded before the breaks, because
 * addBreak converts its time at once.
 */
#include "timeline.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace lz3check {

namespace {

// Readings kept around each break: what the reader held before it, and after it what
// it counted (the host polls from a thread that a busy machine may hold back).
constexpr double kReadingsBefore = 1.0, kReadingsAfter = 1.0;

} // namespace

TimelineBuilder::TimelineBuilder(double hostRate, uint32_t blockFrames, int clock)
    : rate(hostRate), frames(blockFrames), clockId(clock)
{
}

void TimelineBuilder::block(int64_t clockNanos)
{
    blockClocks.push_back(clockNanos);
}

void TimelineBuilder::reading(int64_t clockNanos, uint32_t fill, uint32_t target, double trimPpm,
                              uint32_t underruns, uint32_t skips)
{
    // Stored before the early return, so that finish reports the latest counters even when this
    // reading is not kept.
    lastUnderruns = underruns;
    lastSkips = skips;
    // Without a first block there is no zero point for the reading's clock.
    if (target == 0 || blockClocks.empty())
        return;
    // Device frames that one host block consumes, corrected by the trim. A block of 480 frames at
    // 48000 Hz needs 441, so a fill of 882 with no trim leaves 441 frames held, or 0.01 s.
    const double need = frames * kDeviceRate / rate * (1.0 + trimPpm * 1e-6);
    TimelineReading r;
    r.clock = double(clockNanos - blockClocks.front()) * 1e-9;
    r.held = std::max(0.0, (double(fill) - need) / kDeviceRate);
    r.underruns = underruns;
    r.skips = skips;
    // The reader's figures change once a block; a poll between two shows the same.
    if (!readings.empty() && readings.back().held == r.held && readings.back().underruns == underruns &&
        readings.back().skips == skips)
        return;
    // Of several equal readings in a row the first stays, with the earliest clock.
    readings.push_back(r);
}

void TimelineBuilder::addBreak(double at, double length, const std::string& kind, const std::string& channel)
{
    breaks.push_back({at, clockAt(at), length, kind, channel});
}

// Takes the clock of the block that contains the moment and adds the rest of the way into it. With
// blocks of 0.01 s, 0.025 s lies 0.005 s into block 2. A moment past the end counts on from the
// last block, and without blocks the audio time is returned unchanged.
double TimelineBuilder::clockAt(double at) const
{
    const double blockSeconds = frames / rate;
    if (blockClocks.empty())
        return at;
    const size_t k = std::min(blockClocks.size() - 1, size_t(std::max(0.0, std::floor(at / blockSeconds))));
    return double(blockClocks[k] - blockClocks.front()) * 1e-9 + (at - double(k) * blockSeconds);
}

Timeline TimelineBuilder::finish(double from, double until) const
{
    Timeline t;
    t.startClock = blockClocks.empty() ? 0 : blockClocks.front();
    t.clock = clockId;
    t.blockSeconds = frames / rate;
    t.from = clockAt(from);
    t.until = clockAt(until);
    // The span is compared in audio time, as the arguments are given. A break exactly at `until`
    // is left out.
    for (const TimelineBreak& b : breaks)
        if (b.at >= from && b.at < until)
            t.breaks.push_back(b);
    std::sort(t.breaks.begin(), t.breaks.end(),
              [](const TimelineBreak& a, const TimelineBreak& b) { return a.clock < b.clock; });
    // The inner loop stops at the first break that is near enough, so a reading close to several
    // breaks is listed once.
    for (const TimelineReading& r : readings)
        for (const TimelineBreak& b : t.breaks)
            if (r.clock >= b.clock - kReadingsBefore && r.clock <= b.clock + kReadingsAfter)
            {
                t.readings.push_back(r);
                break;
            }
    t.underruns = lastUnderruns;
    t.skips = lastSkips;
    return t;
}

void writeTimeline(std::FILE* out, const Timeline& t)
{
    std::fprintf(out, "timeline %d %lld %.6f %.4f %.4f\n", t.clock, static_cast<long long>(t.startClock),
                 t.blockSeconds, t.from, t.until);
    for (const TimelineReading& r : t.readings)
        std::fprintf(out, "reading %.4f %.4f %u %u\n", r.clock, r.held, r.underruns, r.skips);
    for (const TimelineBreak& b : t.breaks)
        std::fprintf(out, "break %.4f %.4f %.4f %s %s\n", b.at, b.clock, b.length, b.kind.c_str(), b.channel.c_str());
    std::fprintf(out, "reader %u %u\n", t.underruns, t.skips);
}

// Blank lines are skipped but still counted, so the number in the error matches the file. An
// unknown key or a missing field ends the reading, with `t` holding what was read up to then.
bool readTimeline(std::istream& in, Timeline& t, std::string& error)
{
    t = Timeline();
    bool header = false;
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        ++number;
        // getline leaves the carriage return of a Windows line ending in place.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string key;
        if (!(fields >> key))
            continue;
        bool ok = true;
        if (key == "timeline")
        {
            long long start = 0;
            ok = bool(fields >> t.clock >> start >> t.blockSeconds >> t.from >> t.until);
            t.startClock = start;
            header = ok;
        }
        else if (key == "reading")
        {
            TimelineReading r;
            ok = bool(fields >> r.clock >> r.held >> r.underruns >> r.skips);
            t.readings.push_back(r);
        }
        else if (key == "break")
        {
            TimelineBreak b;
            ok = bool(fields >> b.at >> b.clock >> b.length >> b.kind >> b.channel);
            t.breaks.push_back(b);
        }
        else if (key == "reader")
            ok = bool(fields >> t.underruns >> t.skips);
        else
            ok = false;
        if (!ok)
        {
            error = "line " + std::to_string(number) + " is not a timeline line: " + line;
            return false;
        }
    }
    // The timeline line may stand anywhere, but without it the other lines are not enough.
    if (!header)
        error = "no timeline line";
    return header;
}

} // namespace lz3check
