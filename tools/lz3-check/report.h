// lz3-check's findings, judged and printed as "key: value" lines.
#pragma once

#include "channel_analysis.h"
#include "impulse_latency.h"
#include "options.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lz3check {

struct ListedDevice
{
    std::string id;
    std::string name;
};

struct ReaderFigures
{
    uint32_t restarts = 0, underruns = 0, skips = 0;
    uint32_t target = 0, fill = 0;  // device frames, at the end
    double trimPpm = 0.0;           // the mean over the run's second half (else the last)
    double bufferedMs = 0.0;        // the mean fill over the run's second half
};

struct Findings
{
    std::string module;
    std::vector<ListedDevice> devices;
    std::string selected;
    std::string status;
    bool audio = false;  // false for --list
    ChannelReport left, right;
    std::vector<Impulse> impulses;
    ReaderFigures reader;
    uint64_t lateBlocks = 0;
    int64_t startClock = 0;      // ns of the monotonic clock at the run's first block
    uint64_t droppedBlocks = 0;  // processed but never analysed
    std::string processError;    // empty while every process call answered kResultOk
    std::string wavError;        // empty when the file (if any) was written whole
    std::string chunk;
};

// Why the run fails, or empty: see --help for what counts.
std::string findProblem(const Findings& findings, const Options& options);

// For a run that played (not --list) and ended silent on both channels or with a
// status other than receiving: what that status means and what to do. Empty otherwise.
std::string findAdvice(const Findings& findings);

// "level -6.02 dBFS, frequency 997.0 Hz, first sound 0.250 s, gaps 0, discontinuities 0"
std::string channelLine(const ChannelReport& channel);

// Every line, in the order of --help; `problem` as findProblem gave it.
void printFindings(std::FILE* out, const Findings& findings, const Options& options, const std::string& problem);

} // namespace lz3check
