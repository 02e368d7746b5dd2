/*
 * Judges a run's findings and prints them. findProblem gathers the failures into one string, empty
 * for a good run, and printFindings takes that string for its closing result line, asking
 * findAdvice itself for the line before it. Breaks that come before a channel has settled are
 * still printed, with a mark, but do not fail the run.
 */
#include "report.h"

#include "status_advice.h"
#include "text_format.h"

#include <algorithm>
#include <cmath>

namespace lz3check {

namespace {

using lz3host::format;

// Breaks listed per channel and kind; the counts in the channel's line are whole.
constexpr size_t kMostBreakLines = 100;
constexpr double kFrequencyTolerance = 1.0;  // Hz

// The settling time counts from the channel's own first sound, not from the start of the run. With
// the first sound at 0.25 s and a settle of 1.0 s, a break at 1.25 s counts and one at 1.2 s does
// not.
bool settled(const ChannelReport& channel, double at, const Options& options)
{
    return at >= channel.firstSound + options.settle;
}

// Appends to the shared problem list. A silent channel adds one entry and skips the checks of
// frequency and breaks.
void judgeChannel(const char* name, const ChannelReport& channel, const Options& options, std::vector<std::string>& problems)
{
    if (!channel.sound)
    {
        problems.push_back(format("no sound on the %s", name));
        return;
    }
    // The limit itself still passes: against a tone of 997.0 Hz, 998.0 Hz is accepted and 998.1 Hz
    // is a problem.
    if (std::fabs(channel.frequency - options.tone) > kFrequencyTolerance)
        problems.push_back(format("the %s plays %.1f Hz, not %.1f Hz", name, channel.frequency, options.tone));
    size_t gaps = 0, discontinuities = 0;
    for (const Gap& gap : channel.gaps)
        gaps += settled(channel, gap.at, options) ? 1 : 0;
    for (double at : channel.discontinuities)
        discontinuities += settled(channel, at, options) ? 1 : 0;
    if (gaps > 0)
        problems.push_back(format("%zu gap%s on the %s", gaps, gaps == 1 ? "" : "s", name));
    if (discontinuities > 0)
        problems.push_back(format("%zu discontinuit%s on the %s", discontinuities, discontinuities == 1 ? "y" : "ies", name));
}

std::string settlingMark(const ChannelReport& channel, double at, const Options& options)
{
    return settled(channel, at, options) ? "" : " (settling)";
}

} // namespace

// Nothing stops at the first failure, so one result line can name several problems, in the order
// of the checks below.
std::string findProblem(const Findings& findings, const Options& options)
{
    std::vector<std::string> problems;
    if (findings.droppedBlocks > 0)
        problems.push_back(format("the analysis fell behind: %llu blocks were not examined",
                                  static_cast<unsigned long long>(findings.droppedBlocks)));
    if (!findings.processError.empty())
        problems.push_back(findings.processError);
    if (!findings.wavError.empty())
        problems.push_back("the WAV file is incomplete: " + findings.wavError);
    // With an expected tone both channels must carry it. Without one (tone 0) there is no
    // frequency to compare and breaks are not judged, so only silence on both channels fails, and
    // sound on a single channel is enough.
    if (findings.audio && options.tone > 0.0)
    {
        judgeChannel("left", findings.left, options, problems);
        judgeChannel("right", findings.right, options, problems);
    }
    else if (findings.audio && !findings.left.sound && !findings.right.sound)
    {
        problems.push_back("no sound on either channel");
    }
    // Without audio, as for --list, any status passes.
    if (findings.audio && findings.status != kReceiving)
        problems.push_back("the status at the end is \"" + findings.status + "\"");
    std::string joined;
    // The separator goes in front of every problem but the first, so two problems read "a; b" and
    // none leaves the string empty, which printFindings shows as "ok".
    for (const std::string& problem : problems)
        joined += (joined.empty() ? "" : "; ") + problem;
    return joined;
}

std::string findAdvice(const Findings& findings)
{
    // Silence on both channels asks for advice even when the status is kReceiving, since the
    // status alone would then look healthy. One sounding channel with that status needs none.
    const bool silent = !findings.left.sound && !findings.right.sound;
    if (!findings.audio || (findings.status == kReceiving && !silent))
        return std::string();
    return statusAdvice(findings.status);
}

std::string channelLine(const ChannelReport& channel)
{
    const std::string first = channel.sound ? format("%.3f s", channel.firstSound) : "none";
    return format("level %.2f dBFS, frequency %.1f Hz, first sound %s, gaps %zu, discontinuities %zu", channel.level,
                  channel.frequency, first.c_str(), channel.gaps.size(), channel.discontinuities.size());
}

void printFindings(std::FILE* out, const Findings& f, const Options& options, const std::string& problem)
{
    std::fprintf(out, "module: %s\n", f.module.c_str());
    for (size_t i = 0; i < f.devices.size(); ++i)
        std::fprintf(out, "device: %zu/%zu %s %s\n", i + 1, f.devices.size(), f.devices[i].id.c_str(),
                     f.devices[i].name.c_str());
    std::fprintf(out, "selected: %s\n", f.selected.c_str());
    std::fprintf(out, "status: %s\n", f.status.c_str());
    if (f.audio)
    {
        std::fprintf(out, "left: %s\n", channelLine(f.left).c_str());
        std::fprintf(out, "right: %s\n", channelLine(f.right).c_str());
        // Pointers, not copies, so that comparing with &f.left tells which channel is being
        // printed. The left channel's gaps all come before the right one's, so the lines are not
        // in time order across channels.
        for (const auto* channel : {&f.left, &f.right})
            for (size_t i = 0; i < std::min(channel->gaps.size(), kMostBreakLines); ++i)
                std::fprintf(out, "gap: %s at %.3f s, %.1f ms%s\n", channel == &f.left ? "left" : "right",
                             channel->gaps[i].at, channel->gaps[i].length * 1000.0,
                             settlingMark(*channel, channel->gaps[i].at, options).c_str());
        for (const auto* channel : {&f.left, &f.right})
            for (size_t i = 0; i < std::min(channel->discontinuities.size(), kMostBreakLines); ++i)
                std::fprintf(out, "discontinuity: %s at %.3f s%s\n", channel == &f.left ? "left" : "right",
                             channel->discontinuities[i], settlingMark(*channel, channel->discontinuities[i], options).c_str());
        // A negative latencyMs leaves the latency out of the line. The temporary string from
        // format lives until the fprintf call ends, so its c_str() stays valid.
        for (const Impulse& impulse : f.impulses)
            std::fprintf(out, "impulse: at %.6f s, clock %lld ns%s\n", impulse.at, static_cast<long long>(impulse.clock),
                         impulse.latencyMs < 0.0 ? "" : format(", latency %.1f ms", impulse.latencyMs).c_str());
        const std::string latency = latencySummary(f.impulses);
        if (!latency.empty())
            std::fprintf(out, "latency: by impulse, %s\n", latency.c_str());
        const ReaderFigures& r = f.reader;
        std::fprintf(out,
                     "reader: restarts %u, underruns %u, skips %u, target %u, fill %u, trim %.1f ppm, buffered %.1f ms\n",
                     r.restarts, r.underruns, r.skips, r.target, r.fill, r.trimPpm, r.bufferedMs);
        std::fprintf(out, "host: late blocks %llu, first block at clock %lld ns\n",
                     static_cast<unsigned long long>(f.lateBlocks), static_cast<long long>(f.startClock));
    }
    // The bytes are taken as unsigned char because a negative char would be sign-extended: 0x80
    // has to print as "80", not "ffffff80".
    std::string hex;
    for (unsigned char byte : f.chunk)
        hex += format("%02x", byte);
    std::fprintf(out, "chunk: %s\n", hex.c_str());
    const std::string advice = findAdvice(f);
    if (!advice.empty())
        std::fprintf(out, "advice: %s\n", advice.c_str());
    // The conditional's temporary string also lasts for the whole call. This line is printed for
    // every run, with or without audio.
    std::fprintf(out, "result: %s\n", problem.empty() ? "ok" : ("problem: " + problem).c_str());
    std::fflush(out);
}

} // namespace lz3check
